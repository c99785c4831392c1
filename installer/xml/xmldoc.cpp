// The installer's XML layer over libxml2: parsing without network or entity
// expansion, the four DTDs and validation by root name, attribute helpers and
// the whole-file document writer.
#include "installer/xml/xmldoc.h"

#include <libxml/parser.h>
#include <libxml/valid.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "installer/app/instlog.h"
#include "platform/path.h"

// The values the DTDs allow for application and, together with "all", for include. Enumeration
// runs over these entries with a fixed bound of 11, so a change in their number has to be made
// there too.
const char* const kEditionNames[11] = {"ZANWS",  "ZANWSL", "ZANDLR", "ZANSRV", "ZANFAB", "ZANDEV",
                                       "ZANTST", "ZANTRN", "ZANMOB", "ZANKSK", "ZANAM"};
// Default of the application attribute in the install and system DTDs. XML requires an enumerated
// attribute's default to be one of the listed values, so this name must also stand in
// kEditionNames.
const char kSiblingEdition[] = "ZANAM";

namespace {

// Never NOENT, DTDLOAD, DTDATTR, HUGE or XINCLUDE: a document cannot pull in
// outside files or blow up through entities. Parse errors are reported by the
// callers through the log.
const int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// Runs the libxml2 setup exactly once, even when several threads parse their first document at the
// same time.
void InitLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

// Only a cast, since xmlChar is an unsigned char: the result points into the caller's text and
// lives no longer than that.
const xmlChar* X(const char* text) {
    return reinterpret_cast<const xmlChar*>(text);
}

// Copies the text and maps null to an empty string. It does not free its argument, so callers
// holding an allocated libxml2 string still have to.
std::string Text(const xmlChar* text) {
    return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

// ---- DTD texts --------------------------------------------------------------

std::string Enumeration(bool with_all) {
    // Builds a DTD choice list such as (ZANWS|ZANWSL|...|ZANAM), with |all before the closing
    // bracket when asked for. The bar is put before each name except the first.
    std::string e = "(";
    for (int i = 0; i < 11; ++i)
        e += std::string(i ? "|" : "") + kEditionNames[i];
    return e + (with_all ? "|all)" : ")");
}

// Wraps the declarations as the internal subset of a tiny document, because that lets the ordinary
// parser read them. The placeholder root need not match the DOCTYPE name: the text is parsed
// without validation and only its subset is used later.
std::string Document(const char* root, const std::string& subset) {
    return std::string("<?xml version=\"1.0\"?>\n<!DOCTYPE ") + root + " [\n" + subset + "]>\n<test/>\n";
}

std::string InstallDtd() {
    // Here file and package are plain text elements, while PackageDeclarations gives both names
    // attributes and children. The two vocabularies therefore cannot share one DTD.
    return Document("install",
                    "<!ELEMENT install (targetpath?, ac?, package+)>\n"
                    "<!ATTLIST install\n"
                    "  application " + Enumeration(false) + " \"" + kSiblingEdition + "\"\n"
                    "  repairable (false|true) \"false\"\n"
                    "  runas (admin|user) \"user\"\n"
                    "  version CDATA #REQUIRED\n"
                    "  build CDATA #REQUIRED\n"
                    "  minbuild CDATA \"0\"\n"
                    "  date CDATA \"0\"\n"
                    "  instspacefactor CDATA \"2\"\n"
                    "  loglevel (PANIC|ALERT|CRITICAL|WARNING|NOTICE|INFO|DEBUG) \"CRITICAL\">\n"
                    "<!ELEMENT targetpath (#PCDATA)>\n"
                    "<!ELEMENT ac (file*)>\n"
                    "<!ATTLIST ac path CDATA #REQUIRED>\n"
                    "<!ELEMENT file (#PCDATA)>\n"
                    "<!ELEMENT package (#PCDATA)>\n"
                    "<!ATTLIST package appcomp (true|false) \"false\">\n");
}

// The package element and its descendants; the system description stores
// them with a narrower file element.
std::string PackageDeclarations(bool in_system) {
    // A stored package describes what is installed, so the types remove, skd and skd2 and the
    // aname attribute are declared only for packages outside the system description.
    std::string file_attributes = in_system ? "  type (regular|archive|exec) \"regular\"\n"
                                            : "  type (regular|archive|exec|remove|skd|skd2) \"regular\"\n";
    file_attributes += "  persist (true|false) \"false\"\n"
                       "  os (win|sco|tux|all) \"all\"\n"
                       "  include " + Enumeration(true) + " \"all\"";
    if (!in_system) file_attributes += "\n  aname CDATA \"0\"";
    // The commas in the content model fix the order: description, requires, check, pre and post,
    // each at most once, then at least one component. Code that inserts a section into a package
    // has to respect this order or the result no longer validates.
    return "<!ELEMENT package (description?, requires?, check?, pre?, post?, component+)>\n"
           "<!ATTLIST package\n"
           "  name CDATA #REQUIRED\n"
           "  ver_major CDATA #REQUIRED\n"
           "  ver_minor CDATA #REQUIRED\n"
           "  ver_submaj CDATA \"0\"\n"
           "  ver_submin CDATA \"0\"\n"
           "  install (true|false) \"true\"\n"
           "  update CDATA \"true\"\n"
           "  repair CDATA \"true\"\n"
           "  deletable (true|false) \"false\"\n"
           "  priority (0|1|2|3|4) \"4\">\n"
           "<!ELEMENT description (#PCDATA)>\n"
           "<!ELEMENT requires (pkg+)>\n"
           "<!ELEMENT pkg EMPTY>\n"
           "<!ATTLIST pkg\n"
           "  name CDATA #REQUIRED\n"
           "  ver_major CDATA #REQUIRED\n"
           "  ver_minor CDATA #REQUIRED\n"
           "  ver_submaj CDATA \"0\"\n"
           "  ver_submin CDATA \"0\"\n"
           "  relation (gt|lt|ge|le|eq) \"ge\">\n"
           "<!ELEMENT check (file+)>\n"
           "<!ELEMENT pre (file+)>\n"
           "<!ELEMENT post (file+)>\n"
           "<!ATTLIST post continue (true|false) \"false\">\n"
           "<!ELEMENT component (file|directory)*>\n"
           "<!ATTLIST component\n"
           "  name CDATA #REQUIRED\n"
           "  include " + Enumeration(true) + " \"all\">\n"
           "<!ELEMENT file (origin, target?)>\n"
           "<!ATTLIST file\n"
           "  name CDATA #REQUIRED\n"
           "  md5 CDATA #REQUIRED\n" + file_attributes + ">\n"
           "<!ELEMENT origin (#PCDATA)>\n"
           "<!ELEMENT target (#PCDATA)>\n"
           "<!ELEMENT directory (#PCDATA)>\n"
           "<!ATTLIST directory\n"
           "  os CDATA \"all\"\n"
           "  include " + Enumeration(true) + " \"all\"\n"
           "  clear (true|false) \"false\"\n"
           "  persist CDATA \"false\">\n";
}

std::string SystemDtd() {
    // With package* a system that has no packages yet is still valid. The package declarations are
    // appended because a DTD must declare the elements its content models use.
    return Document("system",
                    "<!ELEMENT system (path?, package*)>\n"
                    "<!ATTLIST system\n"
                    "  application " + Enumeration(false) + " \"" + kSiblingEdition + "\"\n"
                    "  version CDATA #REQUIRED\n"
                    "  build CDATA #REQUIRED\n"
                    "  date CDATA \"0\"\n"
                    "  targetpath CDATA \"\">\n"
                    "<!ELEMENT path (#PCDATA)>\n" + PackageDeclarations(true));
}

std::string MessagesDtd() {
    return Document("Repository",
                    "<!ELEMENT Repository (Message*)>\n"
                    "<!ELEMENT Message (parameter*)>\n"
                    "<!ATTLIST Message\n"
                    "  date CDATA #REQUIRED\n"
                    "  priority CDATA \"0\"\n"
                    "  key CDATA #REQUIRED>\n"
                    "<!ELEMENT parameter EMPTY>\n"
                    "<!ATTLIST parameter\n"
                    "  index CDATA #REQUIRED\n"
                    "  value CDATA #REQUIRED>\n");
}

// The four document types in the order of setup and export.
struct DtdKind {
    const char* root;  // root element that selects the DTD
    const char* name;  // word of the log messages
    const char* export_name;
};
// The position in this table is the index for DtdString and KeptDtd as well, and WValidateDocument
// relies on system being number 1. Reordering means changing all of these together.
const DtdKind kKinds[4] = {
    {.root = "install", .name = "install", .export_name = "install_dtd.xml"},
    {.root = "system", .name = "system", .export_name = "system_dtd.xml"},
    {.root = "package", .name = "package", .export_name = "package_dtd.xml"},
    {.root = "Repository", .name = "messages", .export_name = "messages_dtd.xml"},
};

const std::string& DtdString(int index) {
    // Built on the first call and kept until the program ends, which is why DtdText can hand out a
    // bare pointer into these strings. The index is not checked here; DtdText does that for
    // outside callers.
    static const std::string texts[4] = {InstallDtd(), SystemDtd(), Document("package", PackageDeclarations(false)),
                                         MessagesDtd()};
    return texts[index];
}

// The parsed DTD documents; validation uses their internal subsets. The
// documents are kept whole: a copied subset loses the links from element to
// attribute declarations that the check of required attributes walks.
xmlDoc*& KeptDtd(int index) {
    // Returned by reference so that SetupDtd and VFreeDtds can replace or clear a slot in place. A
    // slot is null until VSetupDtds has filled it and again after VFreeDtds.
    static xmlDoc* dtds[4] = {nullptr, nullptr, nullptr, nullptr};
    return dtds[index];
}

}  // namespace

// ---- parsing and saving -----------------------------------------------------

xmlDoc* XmlParseMemory(const std::string& text, bool keep_blanks) {
    InitLibrary();
    // The parser takes the length as an int, so a larger text is turned away before the cast could
    // change its size.
    if (text.size() > size_t(INT32_MAX)) return nullptr;
    // Dropping blank nodes matters for documents that are to be written indented: libxml2 does not
    // reindent an element whose children include text.
    int options = kParseOptions | (keep_blanks ? 0 : XML_PARSE_NOBLANKS);
    // The result is null when the text is not well formed; otherwise the caller owns the document
    // and frees it with XmlFreeDoc.
    return xmlReadMemory(text.data(), int(text.size()), nullptr, nullptr, options);
}

xmlDoc* XmlParseFile(const std::string& path, bool keep_blanks, int* read_error) {
    std::string content;
    const int rc = platform::PathReadFile(path, &content);
    // Taken from errno straight after the failed read, before another call can change it. A null
    // result with read_error 0 thus means that the file was read but could not be parsed.
    if (read_error) *read_error = rc == 0 ? 0 : errno;
    return rc == 0 ? XmlParseMemory(content, keep_blanks) : nullptr;
}

void XmlFreeDoc(xmlDoc* doc) {
    if (doc) xmlFreeDoc(doc);
}

std::string XmlDocumentText(xmlDoc* doc, bool indent) {
    if (!doc) return "";
    xmlChar* mem = nullptr;
    int size = 0;
    // The library allocates the buffer, so it must be released with xmlFree. If the dump fails,
    // mem stays null and the function returns an empty string, which the writers below treat as an
    // error.
    xmlDocDumpFormatMemory(doc, &mem, &size, indent ? 1 : 0);
    std::string text = mem && size > 0 ? std::string(reinterpret_cast<char*>(mem), size_t(size)) : "";
    xmlFree(mem);
    return text;
}

void VRemoveKilledSaves(const std::string& path) {
    // A result of 0 means nothing was left over and keeps the log quiet.
    if (const int removed = platform::PathRemoveAtomicLeftovers(path))
        WLogFmtSD("VRemoveKilledSaves(): removed beside %s %d save file(s) of a killed run", path.c_str(),
                  removed, kLogNotice);
}

int WXmlSaveDocument(xmlDoc* doc, const std::string& path, bool indent) {
    if (!doc) return -1;
    std::string text = XmlDocumentText(doc, indent);
    // Stops before the file is touched, so a failed dump cannot replace a good document with an
    // empty one. The write itself is atomic, so a reader sees either the old or the new content.
    if (text.empty()) return -1;
    return platform::PathWriteFileAtomic(path, text) == 0 ? 0 : -1;
}

// ---- DTDs and validation ----------------------------------------------------

const char* DtdText(int index) {
    if (index < 0 || index > 3) return nullptr;
    return DtdString(index).c_str();
}

// Parses a DTD text and, only when that worked, swaps it into the caller's slot; on failure the
// slot keeps its earlier document. It returns 0 on success, 1 when the text does not parse, 2 when
// it holds no DTD and 3 when an argument is null. The caller supplies the two messages so that the
// log names the document type concerned.
int SetupDtd(const char* dtd_text, xmlDoc** dtd_doc, const char* export_name, const char* parse_message,
             const char* no_dtd_message, bool export_dtd) {
    if (!dtd_text || !dtd_doc || !export_name || !parse_message || !no_dtd_message) {
        WLogMessage("SetupDtd(): parameter list error", kLogAlert);
        return 3;
    }
    xmlDoc* doc = XmlParseMemory(dtd_text);
    if (!doc) {
        WLogMessage(parse_message, kLogAlert);
        return 1;
    }
    // A text can be well formed and still have no DOCTYPE. The new document is not yet in the slot
    // at this point, so it has to be freed here.
    if (!doc->intSubset) {
        xmlFreeDoc(doc);
        WLogMessage(no_dtd_message, kLogAlert);
        return 2;
    }
    // Releases the DTD of an earlier setup, which makes repeated calls possible without a leak.
    // The slot must therefore hold null or a live document.
    XmlFreeDoc(*dtd_doc);
    *dtd_doc = doc;
    if (export_dtd) platform::PathWriteFileAtomic(export_name, dtd_text);  // failures are not reported
    return 0;
}

// Fills the slots in table order and stops at the first failure, so later types keep whatever they
// had before. Exported files get bare names and so land in the current directory.
void VSetupDtds(bool export_dtds) {
    InitLibrary();
    for (int i = 0; i < 4; ++i) {
        const std::string parse = std::string("VSetupDtds(): no ") + kKinds[i].name + " xml struct found";
        const std::string no_dtd = std::string("VSetupDtds(): no dtd in ") + kKinds[i].name + " struct found";
        if (SetupDtd(DtdText(i), &KeptDtd(i), kKinds[i].export_name, parse.c_str(), no_dtd.c_str(), export_dtds))
            return;
    }
}

void VFreeDtds() {
    for (int i = 0; i < 4; ++i) {
        XmlFreeDoc(KeptDtd(i));
        // Clearing the slot keeps a second call from freeing the document twice and lets
        // WValidateDocument notice that the DTD is gone.
        KeptDtd(i) = nullptr;
    }
}

// Selects the DTD by the root element's name, not by a DOCTYPE in the document. It returns 0 when
// the document is accepted, 1 without a validation context, 2 for a null document, 3 without a
// root, 4 for a root without a name, 5 for an unknown root and 6 when validation fails. From the
// creation of the context on, errors are collected in result instead of returned, so that the
// context is freed on a single path.
int WValidateDocument(xmlDoc* doc) {
    if (!doc) {
        WLogMessage("WValidateDocument(): dom is empty", kLogNotice);
        return 2;
    }
    xmlValidCtxt* ctxt = xmlNewValidCtxt();  // reports to standard error
    if (!ctxt) {
        WLogMessage("WValidateDocument(): could not create validation context", kLogAlert);
        return 1;
    }
    int result = 0;
    xmlNode* root = xmlDocGetRootElement(doc);
    int kind = -1;
    if (!root) {
        WLogMessage("WValidateDocument(): xml has no root element", kLogAlert);
        result = 3;
    } else if (!root->name || !*root->name) {
        WLogMessage("WValidateDocument(): xml has no node name", kLogAlert);
        result = 4;
    } else {
        for (int i = 0; i < 4; ++i)
            if (xmlStrEqual(root->name, X(kKinds[i].root))) kind = i;
        if (kind < 0) {
            WLogFmtS("WValidateDocument(): xml type %s is unknown", reinterpret_cast<const char*>(root->name),
                     kLogAlert);
            result = 5;
        }
    }
    if (result == 0) {
        // Index 1 is the system description. Once its root has a child node, be it only blank
        // text, the document is accepted without the DTD check; an empty system root is still
        // checked, as are the other three types.
        bool accepted_unchecked = kind == 1 && root->children != nullptr;
        // A slot that was not set up counts as a failed validation. The DTD is only consulted, not
        // attached to the document, so its default values do not show up in the attribute helpers
        // below.
        if (!accepted_unchecked && (!KeptDtd(kind) || !xmlValidateDtd(ctxt, doc, KeptDtd(kind)->intSubset))) {
            WLogFmtS("WValidateDocument(): xml %s is invalid", reinterpret_cast<const char*>(root->name), kLogAlert);
            result = 6;
        }
    }
    xmlFreeValidCtxt(ctxt);
    return result;
}

// ---- attribute and node helpers ---------------------------------------------

std::optional<std::string> PchGetPropXnd(xmlNode* node, const char* name) {
    if (!node || !name) return std::nullopt;
    xmlChar* value = xmlGetProp(node, X(name));
    // Nullopt stands for a missing attribute, while one that is present but empty gives an empty
    // string. Callers such as PchGetAttrOrDefault depend on the difference.
    if (!value) return std::nullopt;
    std::string text = Text(value);
    xmlFree(value);
    return text;
}

std::string PchGetContentXnd(xmlNode* node) {
    if (!node) return "";
    // Collects the text of the node and all its descendants into a newly allocated string, which
    // has to be freed after copying.
    xmlChar* content = xmlNodeGetContent(node);
    std::string text = Text(content);
    xmlFree(content);
    return text;
}

namespace {

// Looks at direct children only and returns the first match, passing over text and comment nodes.
// The node must not be null, which both callers check beforehand.
xmlNode* FirstChildElement(xmlNode* node, const char* name) {
    for (xmlNode* child = node->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE && xmlStrEqual(child->name, X(name))) return child;
    return nullptr;
}

}  // namespace

std::optional<std::string> PchGetChildElementContentXnd(xmlNode* node, const char* name) {
    if (!node || !name) {
        WLogMessage("PchGetChildElementContentXnd(): 1st or 2nd parameter is empty", kLogWarning);
        return std::nullopt;
    }
    xmlNode* child = FirstChildElement(node, name);
    if (!child) {
        WLogFmtS("PchGetChildElementContentXnd(): element %s not found", name, kLogNotice);
        return std::nullopt;
    }
    // An element that exists but is empty gives an empty string, in contrast to the nullopt for a
    // missing one.
    return PchGetContentXnd(child);
}

std::optional<std::string> PchGetChildAttributeXnd(xmlNode* node, const char* element, const char* attribute) {
    if (!node || !element || !attribute) {
        WLogMessage("PchGetChildAttributeXnd(): 1st, 2nd or 3rd parameter is empty", kLogWarning);
        return std::nullopt;
    }
    xmlNode* child = FirstChildElement(node, element);
    // A missing element and a missing attribute lead to the same result and the same log line.
    std::optional<std::string> value = child ? PchGetPropXnd(child, attribute) : std::nullopt;
    if (!value)
        VLogFmtSS("PchGetChildAttributeXnd(): attribute %s of element %s not found", attribute, element, kLogWarning);
    return value;
}

unsigned long WGetUIntAttr(xmlNode* node, const char* name, unsigned long def) {
    std::optional<std::string> value = PchGetPropXnd(node, name);
    if (!value || value->empty()) return def;
    const char* text = value->c_str();
    // Blanks are skipped by hand so that the sign check sees the first real character. Without
    // that check strtoul would accept "-1" and wrap it to a huge number.
    while (*text == ' ' || *text == '\t')
        ++text;
    if (*text == '-' || *text == '+') return def;  // no sign: the value is unsigned
    char* end = nullptr;
    // Since strtoul sets errno only on overflow and does not clear it, an old ERANGE would
    // otherwise turn a good number into the default.
    errno = 0;
    // Base 0 follows the C prefixes: "0x10" is 16 and "010" is 8. Reading ends at the first
    // character that does not fit, so "12.5" gives 12; only a text with no digits at the start
    // falls back to def.
    unsigned long number = std::strtoul(text, &end, 0);
    if (end == text || errno == ERANGE) return def;
    return number;
}

char* PchGetAttrOrDefault(xmlNode* node, const char* name, char* buffer, size_t size, const char* def) {
    if (!buffer || size == 0) return buffer;
    std::optional<std::string> value = PchGetPropXnd(node, name);
    // The default applies only when the attribute is missing; one that is present but empty gives
    // an empty buffer. A null default counts as an empty string.
    const std::string text = value ? *value : (def ? def : "");
    // One byte is reserved for the terminator and longer text is cut: with a size of 4, "ZANWS"
    // becomes "ZAN".
    size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return buffer;
}

int WHasAttrValue(xmlNode* node, const char* name, const char* value, int def) {
    std::optional<std::string> attr = PchGetPropXnd(node, name);
    // A missing attribute and one with a different value both give def, so a caller that must tell
    // them apart needs PchGetPropXnd.
    return attr && value && *attr == value ? 1 : def;
}

std::string PchIntToText(long number) {
    return std::to_string(number);
}

void VSetIntAttr(xmlNode* node, const char* name, long number, bool create) {
    if (!node || !name) return;
    // Without create, an attribute that is absent stays absent; only an existing one is
    // overwritten.
    if (!create && !xmlHasProp(node, X(name))) return;
    xmlSetProp(node, X(name), X(PchIntToText(number).c_str()));
}

double DGetPkgVersion(xmlNode* node) {
    return double(WGetUIntAttr(node, "ver_major", 0)) * 1000000.0 + double(WGetUIntAttr(node, "ver_minor", 0)) * 1000.0 +
           double(WGetUIntAttr(node, "ver_submaj", 0)) + double(WGetUIntAttr(node, "ver_submin", 0)) * 0.001;
}

bool WIsExcludedByOs(xmlNode* node, const char* context) {
    std::optional<std::string> os = PchGetPropXnd(node, "os");
    // A missing attribute means all systems, so only a value other than "all" and "win" excludes
    // the node. With a null context the exclusion is not logged.
    bool excluded = os && *os != "all" && *os != "win";
    if (excluded && context)
        VLogFmtSS("%s %s, with \"os\" attribute", context, reinterpret_cast<const char*>(node->name), kLogInfo);
    return excluded;
}

bool WIsExcludedByInclude(xmlNode* node, const std::string& application_kind) {
    std::optional<std::string> include = PchGetPropXnd(node, "include");
    // As with os, a missing attribute and "all" both let the node through; otherwise the text must
    // equal the kind exactly, including case.
    return include && *include != application_kind && *include != "all";
}

xmlNode* PxndGetRootElement(xmlDoc* doc) {
    return doc ? xmlDocGetRootElement(doc) : nullptr;
}

xmlNode* PxndCopyNode(xmlNode* node) {
    // The 1 asks for a deep copy with attributes and children. The copy has no parent, so the
    // caller must either link it into a tree or free it.
    return node ? xmlCopyNode(node, 1) : nullptr;
}

xmlNode* PxndRemoveNode(xmlNode* node) {
    if (!node) return nullptr;
    // Read before the node is freed and then returned, so a loop over siblings can delete as it
    // goes. It may be a text node, so the loop still has to check the type.
    xmlNode* next = node->next;
    // Freeing a node does not detach it, so without the unlink the parent and siblings would keep
    // pointers to released memory.
    xmlUnlinkNode(node);
    xmlFreeNode(node);
    return next;
}

void VWriteMemoryToXMLFile(const char* text, const char* path) {
    if (!text || !path) return;
    // Parsing first means that malformed text leaves the existing file untouched. What is saved is
    // the document written out again, so its layout and byte count can differ from the text passed
    // in.
    xmlDoc* doc = XmlParseMemory(text);
    if (!doc) {
        WLogMessage("VWriteMemoryToXMLFile(): could not convert xml from memory", kLogAlert);
        return;
    }
    std::string out = XmlDocumentText(doc);
    if (out.empty() || platform::PathWriteFileAtomic(path, out) != 0)
        WLogFmtS("VWriteMemoryToXMLFile(): could not save %s", path, kLogCritical);
    else
        VLogFmtD("VWriteMemoryToXMLFile(): wrote %d bytes to disk", int(out.size()), kLogInfo);
    xmlFreeDoc(doc);
}
