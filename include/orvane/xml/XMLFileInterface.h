// XMLFileInterface: builds, reads and writes one XML document file at a time
// through the platform's XML DOM component.
//
// Call Init first (it sets COM up for the calling thread), then Create or Load,
// then the node operations, SetXsl and Save, and finally Close or let the
// destructor run. Every call, and every handle the object returns, belongs to
// the thread that called Init. Text arguments are narrow strings in the ANSI
// code page (UTF-8 in the stand-in of platform/posix), read up to their first NUL character.
//
// Failures: operations return false or an empty handle when the object is not
// initialised (nothing else happens). A failing DOM call in Create, Load, Save,
// SetXsl, AddNode, AddAttribute or SetValue raises Orvane::Platform::_com_error;
// the three queries never raise it: they write the error text to the debugger
// output channel and return an empty handle. A failed document creation writes
// its error text there too and gives false.
#ifndef ORVANE_DATA_XML_XMLFILEINTERFACE_H
#define ORVANE_DATA_XML_XMLFILEINTERFACE_H

#include "../export/orvane_export.h"
#include "../platform/Platform.h"

#include <string>

namespace Orvane::Data::Xml {

class ORVANE_DATA_API XMLFileInterface {
public:
    XMLFileInterface() = default;
    // Runs Close.
    ~XMLFileInterface();
    XMLFileInterface(const XMLFileInterface&) = delete;
    XMLFileInterface& operator=(const XMLFileInterface&) = delete;

    // Sets COM up for the calling thread and makes an empty document holder.
    // While already initialised it returns true and changes nothing, so one
    // Close still balances it.
    bool Init();
    // Releases the document (unsaved changes are not written) and undoes Init.
    void Close();

    // Starts a new document holding the XML declaration alone.
    bool Create();
    // Starts a new document from a file; true when the DOM loaded it.
    bool Load(const std::string& path);
    bool Save(const std::string& path);
    // Appends an xml-stylesheet instruction (type text/xsl) after what the document holds.
    bool SetXsl(const std::string& href);

    // A new element, appended to `parent`, or to the document itself when the
    // parent handle is empty.
    Orvane::Platform::IXMLDOMNodePtr AddNode(const std::string& name, Orvane::Platform::IXMLDOMNodePtr parent);
    bool AddAttribute(Orvane::Platform::IXMLDOMNodePtr node, const std::string& name, const std::string& value);
    bool SetValue(Orvane::Platform::IXMLDOMNodePtr node, const std::string& value);

    Orvane::Platform::IXMLDOMNodeListPtr GetElementsByTagName(const std::string& name);
    // Queries with `context` as the context node, in the DOM's default query
    // language: XPath 1.0 in the stand-in, XSLPattern in MSXML 3's DOMDocument.
    Orvane::Platform::IXMLDOMNodeListPtr SelectNodes(Orvane::Platform::IXMLDOMNodePtr context,
                                                     const std::string& query);
    Orvane::Platform::IXMLDOMNodePtr SelectSingleNode(Orvane::Platform::IXMLDOMNodePtr context,
                                                      const std::string& query);

private:
    // Null while not initialised; empty until a document was created or loaded.
    Orvane::Platform::IXMLDOMDocumentPtr* document = nullptr;
};

} // namespace Orvane::Data::Xml

#endif
