// A C++17 host: uses the exported classes through the installed package.
#include <orvane/compression/CompressionFactory.h>
#include <orvane/compression/RLECompression.h>
#include <orvane/xml/XMLFileInterface.h>
#include <orvane/orvane.hpp>

#include <cstdio>
#include <cstring>
#include <string>
#include <memory>
#include <vector>

using namespace Orvane::Data::Compression;

// Uses the installed package as a C++ program would: a codec class made directly, the same codecs
// through the factory, the XML wrapper, and the container's C++ layer. The directly made RLE
// result is kept and later compared with the factory's. Any failed check returns 1.
int main()
{
    std::vector<std::uint8_t> input(5000, 'q');
    // Every thirteenth byte becomes a letter from a to q, which leaves runs of at least twelve q
    // between them.
    for (std::size_t i = 0; i < input.size(); i += 13)
        input[i] = static_cast<std::uint8_t>('a' + i % 17);

    RLECompression direct;
    if (!direct.Compress(input.data(), static_cast<std::uint32_t>(input.size())))
        return 1;
    std::vector<std::uint8_t> stored(direct.GetResult(), direct.GetResult() + direct.GetSize());

    int found = 0;
    for (int type = TypeRLE; type <= TypeRice; ++type) {
        std::unique_ptr<Compression> codec(CompressionFactory::NewCompression(CompressionType(type)));
        if (!codec)
            continue;
        ++found;
        if (!codec->IsType(CompressionType(type)) ||
            !codec->Compress(input.data(), static_cast<std::uint32_t>(input.size())))
            return 1;
        std::vector<std::uint8_t> mine(codec->GetResult(), codec->GetResult() + codec->GetSize());
        if (!codec->Decompress(mine.data(), static_cast<std::uint32_t>(mine.size())) ||
            codec->GetSize() != input.size() ||
            std::memcmp(codec->GetResult(), input.data(), input.size()) != 0)
            return 1;
        // The class and the factory must lead to the same encoder, so their stored bytes have to
        // be equal.
        if (type == TypeRLE && mine != stored)
            return 1;
    }
    // The XML wrapper and its handles, and the COM error caught across the library boundary.
    namespace P = Orvane::Platform;
    Orvane::Data::Xml::XMLFileInterface xml;
    if (!xml.Init() || !xml.Create())
        return 1;
    // With a null parent the node becomes the document's root element, which the /root query
    // confirms.
    P::IXMLDOMNodePtr root = xml.AddNode("root", nullptr);
    if (!root || !xml.SetValue(root, "text") || !xml.SelectSingleNode(root, "/root"))
        return 1;
    try {
        // A document has room for one root element, so this call must throw; reaching the return
        // is the failure.
        xml.AddNode("second", nullptr);
        return 1;
    } catch (const P::_com_error& error) {
        // A failed HRESULT is negative, and the message must hold at least one character.
        if (error.Error() >= 0 || error.ErrorMessage()[0] == 0)
            return 1;
    }
    // The caller owns the BSTR that get_text hands out. It is compared first and freed before the
    // result is acted on, so both outcomes release it.
    P::BSTR text = nullptr;
    root->get_text(&text);
    bool same = text != nullptr && std::u16string(text, P::SysStringLen(text)) == u"text";
    P::SysFreeString(text);
    if (!same)
        return 1;
    xml.Close();

    // The container through the C++ layer, at the package's version.
    if (std::string(orvane_version_string()) != ORVANE_EXPECTED_VERSION)
        return 1;
    const std::vector<std::uint8_t> container =
        Orvane::compressContainer(input, Orvane::ContainerOptions().withCodec(ORVANE_CODEC_LZ77).withThreads(2));
    if (Orvane::decompressContainer(container) != input)
        return 1;

    std::printf("c++ consumer: %d codecs ok, xml ok, container ok\n", found);
    return found > 0 ? 0 : 1;
}
