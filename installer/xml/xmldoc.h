// The installer's XML documents: the one place that talks to libxml2.
//
// Four document types describe what the installer handles: the installation
// description install.xml, the package description package.xml, the system
// description system.xml and the message repository InstallMessage.xml. Each
// has a DTD that the program carries as text; a document is validated against
// the DTD that its root element names, never against one the document points
// to. Parsing never touches the network and never expands entities or loads
// outside DTDs. Every document is saved through one writer that replaces the
// target as a whole (a temporary file renamed over it), so a killed process
// leaves the old or the new document, never a truncated one.
//
// Nodes are libxml2's xmlNode; documents are xmlDoc, freed with XmlFreeDoc.
// The DTD state is process-wide; set it up once at start-up (VSetupDtds)
// before threads validate.
#pragma once

#include <libxml/tree.h>

#include <optional>
#include <string>

// The eleven edition names of the application-kind enumeration; the last is
// the sibling-hosted edition, the DTD default of `application`.
extern const char* const kEditionNames[11];
extern const char kSiblingEdition[];

// Parses a file (Windows-style or host path) or an XML text in memory. Blank
// text nodes are dropped when keep_blanks is false. Null when the text is not
// well-formed or the file cannot be read; *read_error (when given) tells the
// two apart: 0 when the file was read, else the errno of the failed read
// (ENOENT when there is no file), so a file that cannot be read is never
// taken for a missing or a damaged one.
xmlDoc* XmlParseFile(const std::string& path, bool keep_blanks = true, int* read_error = nullptr);
xmlDoc* XmlParseMemory(const std::string& text, bool keep_blanks = true);
void XmlFreeDoc(xmlDoc* doc);

// Saves the document (with indentation unless indent is false) through the
// whole-file writer. 0, or -1 (the target is then untouched). No other file
// is touched: save files of killed saves are the caller's to sweep.
int WXmlSaveDocument(xmlDoc* doc, const std::string& path, bool indent = true);
// Removes the save files that processes killed while saving the document left
// beside it (only those: the writer's own names); for a document no other
// live process saves, such as the target's under its run lock.
void VRemoveKilledSaves(const std::string& path);
// The document as text (what WXmlSaveDocument writes).
std::string XmlDocumentText(xmlDoc* doc, bool indent = true);

// Parses the four DTD texts in the order install, system, package, messages
// and keeps their internal subsets; stops at the first failure. With export_dtds
// each parsed text is also written unchanged into the current folder as
// "install_dtd.xml", "system_dtd.xml", "package_dtd.xml", "messages_dtd.xml".
void VSetupDtds(bool export_dtds);
// Parses one DTD text and keeps it in *dtd_doc (an earlier one is freed):
// 0 kept; 1 the text does not parse (parse_message at ALERT); 2 no internal
// subset (no_dtd_message at ALERT); 3 missing arguments.
int SetupDtd(const char* dtd_text, xmlDoc** dtd_doc, const char* export_name, const char* parse_message,
             const char* no_dtd_message, bool export_dtd);
// Frees the four kept DTDs.
void VFreeDtds();
// The DTD texts the program carries (install, system, package, messages).
const char* DtdText(int index);

// Validates the document against the DTD its root names: 0 valid; 1 no
// validation context; 2 no document; 3 no root element; 4 a root without a
// name; 5 an unknown root; 6 invalid. A `system` root that has any child is
// accepted without validation.
int WValidateDocument(xmlDoc* doc);

// Attribute and node helpers.
std::optional<std::string> PchGetPropXnd(xmlNode* node, const char* name);
std::string PchGetContentXnd(xmlNode* node);
// The text of the first child element of that name (logged at NOTICE when
// missing, at WARNING when an argument is missing).
std::optional<std::string> PchGetChildElementContentXnd(xmlNode* node, const char* name);
// The attribute of the first child element of that name (logged at WARNING
// when missing).
std::optional<std::string> PchGetChildAttributeXnd(xmlNode* node, const char* element, const char* attribute);
// The attribute as an unsigned number with C base prefixes ("0x" hexadecimal,
// a leading "0" octal); the default when it is missing or not a number.
unsigned long WGetUIntAttr(xmlNode* node, const char* name, unsigned long def);
// Copies the attribute, or the default, cut to size - 1 characters and always
// terminated, into buffer; returns buffer.
char* PchGetAttrOrDefault(xmlNode* node, const char* name, char* buffer, size_t size, const char* def);
// 1 when the attribute exists and equals value exactly, else def.
int WHasAttrValue(xmlNode* node, const char* name, const char* value, int def);
// Writes the number in decimal: with create as a new attribute or over an
// existing one; without create only over an existing one.
void VSetIntAttr(xmlNode* node, const char* name, long number, bool create);
std::string PchIntToText(long number);
// The version number of a `package` or `pkg` element: ver_major * 1000000 +
// ver_minor * 1000 + ver_submaj + ver_submin * 0.001, each missing part 0.
double DGetPkgVersion(xmlNode* node);
// True when the node has an `os` attribute other than "all" and "win"; with a
// context text an excluded node is logged at INFO.
bool WIsExcludedByOs(xmlNode* node, const char* context);
// True when the node has an `include` attribute that is neither the given
// application kind nor "all".
bool WIsExcludedByInclude(xmlNode* node, const std::string& application_kind);
xmlNode* PxndGetRootElement(xmlDoc* doc);
// A deep copy of the node (owned by no document until linked).
xmlNode* PxndCopyNode(xmlNode* node);
// Unlinks and frees the node; returns its next sibling.
xmlNode* PxndRemoveNode(xmlNode* node);

// Parses an XML text held in memory and saves it to path, logging the outcome.
void VWriteMemoryToXMLFile(const char* text, const char* path);
