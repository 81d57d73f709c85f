// XML document files: loading, querying and saving a generated document of
// about 50 MB (ORVANE_XML_BENCH_MB overrides), through XMLFileInterface and
// directly through libxml2 with the same parser and writer options, in the
// same run. The wrapper parses from the file descriptor into libxml2's tree
// and writes that tree back: it keeps no copy of the document.
#include <benchmark/benchmark.h>

#include <orvane/platform/Platform.h>
#include <orvane/xml/XMLFileInterface.h>

#include <libxml/parser.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace Orvane::Platform;
using Orvane::Data::Xml::XMLFileInterface;

namespace {

// Owns the two files on disk: the destructor deletes both, and a saved copy that was never written
// merely makes the second remove fail, which is ignored.
struct BenchFile {
    std::string path;
    std::string savedPath;
    std::size_t size = 0;
    long items = 0;
    ~BenchFile()
    {
        std::remove(path.c_str());
        std::remove(savedPath.c_str());
    }
};

// Records of a small catalogue: attributes, text with entities, non-ASCII names.
const BenchFile& benchFile()
{
    // Built on the first call and shared by all rows of the process. Each benchmark fetches it
    // before its loop, so generation is never timed.
    static BenchFile file = [] {
        BenchFile f;
        // The process id keeps two simultaneous runs from overwriting each other's files.
        f.path = "/tmp/orvane-xml-bench-" + std::to_string(::getpid()) + ".xml";
        f.savedPath = f.path + ".saved";
        std::size_t megabytes = 50;
        // Text that is not a number reads as 0, and the document is then an empty catalog element.
        if (const char* env = std::getenv("ORVANE_XML_BENCH_MB"))
            megabytes = std::strtoul(env, nullptr, 10);
        std::size_t target = megabytes << 20;
        std::string text = "<?xml version='1.0'?>\n<?xml-stylesheet type=\"text/xsl\" href=\"c.xsl\"?>\n<catalog>";
        // The ampersand is already escaped here because the words are pasted into the markup
        // unchanged.
        const char* words[] = {"alpha", "beta", "gamma", "delta", "Grüße", "数据", "epsilon", "&amp;", "zeta"};
        // A fixed seed and unsigned wrap-around give the same document on every run of the same
        // size.
        std::uint32_t seed = 12345;
        // The size is checked between records, so the file ends a little past the target: the last
        // record is always completed.
        while (text.size() < target) {
            seed = seed * 1103515245u + 12345u;
            long id = f.items++;
            // The kind cycles through k0 to k6 with the id, so the query for k3 matches ids 3, 10,
            // 17 and so on, about one record in seven.
            text += "<item id=\"" + std::to_string(id) + "\" kind=\"k" + std::to_string(id % 7) + "\"><name>";
            for (int w = 0; w < 4; ++w) {
                // Each word takes the seed shifted four bits further. The first record's seed is
                // 3554416254, and modulo 9 that is 3, so its name starts with "delta"; its price,
                // modulo 10000, is 6254.
                text += words[(seed >> (w * 4)) % 9];
                text += ' ';
            }
            text += "</name><price>" + std::to_string(seed % 10000) + "</price><note lang=\"de\">Bemerkung ";
            text += std::to_string(seed) + "</note></item>\n";
        }
        text += "</catalog>\n";
        FILE* out = std::fopen(f.path.c_str(), "wb");
        // A short write would leave a malformed document behind every row, so the run stops here
        // instead.
        if (out == nullptr || std::fwrite(text.data(), 1, text.size(), out) != text.size())
            std::abort();
        std::fclose(out);
        f.size = text.size();
        return f;
    }();
    return file;
}

// The path is absolute, so it is evaluated from the document root whichever node serves as
// context.
const char* const query = "/catalog/item[@kind='k3']/name";
// Keep this in step with the wrapper's parser options, or the paired rows no longer compare the
// same work.
constexpr int parseOptions = XML_PARSE_NONET;

// Returns a tree the caller must release with xmlFreeDoc, or null when parsing fails. Freeing the
// parser context does not free the tree, and libxml2 leaves the descriptor open, so it is closed
// here.
xmlDocPtr directLoad(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    xmlDocPtr doc = xmlCtxtReadFd(context, fd, path.c_str(), nullptr, parseOptions);
    xmlFreeParserCtxt(context);
    ::close(fd);
    return doc;
}

// Installs a listener that discards debug output, so that messages are not printed during the
// timed loads.
void quietChannel()
{
    SetDebugOutputListener([](void*, const WCHAR*) {}, nullptr);
}

void WrapperLoad(benchmark::State& state)
{
    const BenchFile& file = benchFile();
    quietChannel();
    XMLFileInterface xml;
    xml.Init();
    for (auto _ : state) {
        bool ok = xml.Load(file.path); // also releases the previous iteration's document
        benchmark::DoNotOptimize(ok);
        if (!ok)
            state.SkipWithError("load failed");
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(file.size));
}

void DirectLoad(benchmark::State& state)
{
    const BenchFile& file = benchFile();
    xmlDocPtr previous = nullptr;
    for (auto _ : state) {
        // The previous tree is freed inside the timed loop because the wrapper's Load also pays
        // for that release. The first pass frees null, which does nothing; the last tree is freed
        // after the loop.
        xmlFreeDoc(previous);
        previous = directLoad(file.path);
        if (previous == nullptr)
            state.SkipWithError("load failed");
    }
    xmlFreeDoc(previous);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(file.size));
}

// Loading happens once, outside the loop. Argument 0 times the selection and its count; argument 1
// also fetches each matched node and reads its type.
void WrapperQuery(benchmark::State& state)
{
    const BenchFile& file = benchFile();
    XMLFileInterface xml;
    xml.Init();
    xml.Load(file.path);
    IXMLDOMNodeListPtr roots = xml.GetElementsByTagName("catalog");
    IXMLDOMNodePtr root;
    roots->get_item(0, &root);
    bool visit = state.range(0) != 0;
    for (auto _ : state) {
        // The list goes out of scope at the end of each pass, so its release is part of the
        // measured time.
        IXMLDOMNodeListPtr list = xml.SelectNodes(root, query);
        LONG n = 0;
        list->get_length(&n);
        if (visit)
            for (LONG i = 0; i < n; ++i) {
                IXMLDOMNodePtr node;
                list->get_item(i, &node);
                DOMNodeType type;
                node->get_nodeType(&type);
                benchmark::DoNotOptimize(type);
            }
        benchmark::DoNotOptimize(n);
    }
}

void DirectQuery(benchmark::State& state)
{
    const BenchFile& file = benchFile();
    xmlDocPtr doc = directLoad(file.path);
    xmlNodePtr root = xmlDocGetRootElement(doc);
    bool visit = state.range(0) != 0;
    for (auto _ : state) {
        // Context and result are created and freed in each pass, so their setup and cleanup count
        // towards the query.
        xmlXPathContextPtr context = xmlXPathNewContext(doc);
        context->node = root;
        xmlXPathObjectPtr result = xmlXPathEval(reinterpret_cast<const xmlChar*>(query), context);
        // An empty result may come with a null node set, which has to count as zero matches.
        int n = result->nodesetval != nullptr ? result->nodesetval->nodeNr : 0;
        if (visit)
            for (int i = 0; i < n; ++i)
                benchmark::DoNotOptimize(result->nodesetval->nodeTab[i]->type);
        benchmark::DoNotOptimize(n);
        // This frees the result set only; the matched nodes still belong to doc and serve the next
        // pass.
        xmlXPathFreeObject(result);
        xmlXPathFreeContext(context);
    }
    xmlFreeDoc(doc);
}

void WrapperSave(benchmark::State& state)
{
    const BenchFile& file = benchFile();
    XMLFileInterface xml;
    xml.Init();
    xml.Load(file.path);
    for (auto _ : state) {
        // Every pass writes the same tree to the same path, so the disk holds one saved copy at a
        // time.
        bool ok = xml.Save(file.savedPath);
        benchmark::DoNotOptimize(ok);
    }
    // Throughput is based on the generated file's size, not on the bytes written, so both save
    // rows share one denominator.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(file.size));
}

void DirectSave(benchmark::State& state)
{
    const BenchFile& file = benchFile();
    xmlDocPtr doc = directLoad(file.path);
    for (auto _ : state) {
        // Truncating makes each pass write the whole file afresh, with nothing left over from the
        // previous one.
        int fd = ::open(file.savedPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        xmlSaveCtxtPtr context = xmlSaveToFd(fd, "UTF-8", 0);
        xmlSaveDoc(context, doc);
        // Closing the save context flushes its buffered output, so it must come before the
        // descriptor is closed.
        benchmark::DoNotOptimize(xmlSaveClose(context));
        ::close(fd);
    }
    xmlFreeDoc(doc);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(file.size));
}

// Rows of one operation side by side: wrapper first, then libxml2 directly.
BENCHMARK(WrapperLoad)->Name("xml/load/wrapper")->Unit(benchmark::kMillisecond)->UseRealTime();
// Wall-clock time is used so that waiting for file reads and writes is counted, not just processor
// time.
BENCHMARK(DirectLoad)->Name("xml/load/libxml2")->Unit(benchmark::kMillisecond)->UseRealTime();
// Registers two rows, visit:0 and visit:1; the libxml2 row below needs the same arguments to stay
// comparable.
BENCHMARK(WrapperQuery)->Name("xml/query/wrapper")->Arg(0)->Arg(1)->ArgName("visit")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DirectQuery)->Name("xml/query/libxml2")->Arg(0)->Arg(1)->ArgName("visit")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WrapperSave)->Name("xml/save/wrapper")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DirectSave)->Name("xml/save/libxml2")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
