// The message repository: a ring of the latest installer events mirrored in
// InstallMessage.xml.
#include "installer/xml/instmsg.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <vector>

#include "installer/app/instlog.h"
#include "installer/app/instrun.h"
#include "installer/xml/xmldoc.h"
#include "platform/clock.h"
#include "platform/path.h"

namespace {

// Keeps installer events in one process-wide ring and rewrites the whole XML file after each
// accepted append. MessageOpen parses or creates the file, validates it and lets LoadRing copy the
// newest messages into the ring; from then on the ring is the source and the file its copy.
// MessageAppendExt stores a message and calls UpdateMessage, which builds a fresh document through
// AddMessages and saves it. Appends are refused until an opening has succeeded, and again after
// VMessageClose.
const size_t kDateWidth = 47, kKeyWidth = 63, kValueWidth = 63;
const int kMaxValues = 5;

struct Message {
    std::string date;
    unsigned long priority = 0;
    std::string key;
    std::vector<std::string> values;
};

constexpr int kDefaultCapacity = 15;

// The i-th oldest message is in slots[(start + i) % capacity], for i below count.
struct Repository {
    int capacity = kDefaultCapacity;
    std::vector<Message> slots;
    int start = 0, count = 0;
    std::string path;
    bool open = false;
};

Repository& Repo() {
    static Repository repo;
    return repo;
}

const xmlChar* X(const char* text) {
    return reinterpret_cast<const xmlChar*>(text);
}

// The ring's fields have fixed widths; longer texts are cut to them.
std::string Cut(const std::string& text, size_t width) {
    return text.size() > width ? text.substr(0, width) : text;
}

// Returns 0, so that a refusing function can log and give its failure answer in one statement.
int Warn(const char* text) {
    WLogMessage(text, kLogWarning);
    return 0;
}

std::string NowText() {
    std::time_t now = platform::WallTime();
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[64];
    // tm_year counts from 1900 and tm_mon from 0: March 2024 is held as 124 and 2. The text is
    // local time, so it depends on the time zone of the process.
    std::snprintf(buf, sizeof buf, "%d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

Message ReadMessage(xmlNode* node) {
    Message m;
    m.date = Cut(PchGetPropXnd(node, "date").value_or(""), kDateWidth);
    m.priority = WGetUIntAttr(node, "priority", 0);
    m.key = Cut(PchGetPropXnd(node, "key").value_or(""), kKeyWidth);
    // Elements beyond the fifth parameter are dropped. Position alone decides the order: the index
    // attribute is not read, and AddMessages numbers the values anew from 1.
    for (xmlNode* p = node->children; p && int(m.values.size()) < kMaxValues; p = p->next) {
        if (p->type == XML_ELEMENT_NODE && xmlStrEqual(p->name, X("parameter")))
            m.values.push_back(Cut(PchGetPropXnd(p, "value").value_or(""), kValueWidth));
    }
    return m;
}

// Fills the ring from the document's messages, newest last: the children are
// read from the last to the first, each into the next slot from the end.
void LoadRing(Repository& r, xmlNode* root) {
    r.slots.assign(size_t(r.capacity), Message());
    r.count = 0;
    for (xmlNode* node = root->last; node && r.count < r.capacity; node = node->prev) {
        if (node->type != XML_ELEMENT_NODE || !xmlStrEqual(node->name, X("Message"))) continue;
        // With capacity 15 and three messages, the newest goes to slot 14 and the older two to 13
        // and 12; start is then 12.
        r.slots[size_t(r.capacity - 1 - r.count)] = ReadMessage(node);
        ++r.count;
    }
    // An empty ring gets start == capacity, one past the last slot. That works because each index
    // is taken modulo the capacity, so the first append lands in slot 0.
    r.start = r.capacity - r.count;
}

// Builds the document of the ring; false when a node cannot be made.
bool AddMessages(const Repository& r, xmlNode* root) {
    for (int i = 0; i < r.count; ++i) {
        const Message& m = r.slots[size_t((r.start + i) % r.capacity)];
        xmlNode* node = xmlNewChild(root, nullptr, X("Message"), nullptr);
        if (!node) return false;
        xmlNewProp(node, X("date"), X(m.date.c_str()));
        // libxml2 copies the value, so the temporary string may end with the statement.
        xmlNewProp(node, X("priority"), X(std::to_string(m.priority).c_str()));
        xmlNewProp(node, X("key"), X(m.key.c_str()));
        for (size_t v = 0; v < m.values.size(); ++v) {
            xmlNode* p = xmlNewChild(node, nullptr, X("parameter"), nullptr);
            if (!p) return false;
            xmlNewProp(p, X("index"), X(std::to_string(v + 1).c_str()));
            xmlNewProp(p, X("value"), X(m.values[v].c_str()));
        }
    }
    return true;
}

}  // namespace

xmlDoc* MessageCreateNewDoc() {
    xmlDoc* doc = xmlNewDoc(X("1.0"));
    xmlNode* root = doc ? xmlNewNode(nullptr, X("Repository")) : nullptr;
    if (!root) {
        XmlFreeDoc(doc);
        WLogMessage("MessageCreateNewDoc(): could not create new xml document", kLogWarning);
        return nullptr;
    }
    // From here the document owns root, and freeing the document frees the tree.
    xmlDocSetRootElement(doc, root);
    return doc;
}

int MessageOpen(const char* path, int capacity) {
    Repository& r = Repo();
    if (!path || !*path || capacity < 0 || r.open)
        return Warn("MessageOpen(): parameter list error or a false call");
    int read_error = 0;
    xmlDoc* doc = XmlParseFile(path, true, &read_error);
    // A repository that is there but cannot be read holds the events of
    // earlier runs: it is never written over, and the run stops naming it.
    if (read_error != 0 && read_error != ENOENT) {
        VNoteUnreadable("the message repository", path);
        Warn("MessageOpen(): could not read file");
        return -1;
    }
    // The new document is saved at once, so a path that cannot be written fails the opening here
    // and not at the first append.
    if (!doc) {
        doc = MessageCreateNewDoc();
        if (!doc || WXmlSaveDocument(doc, path) != 0) {
            XmlFreeDoc(doc);
            return Warn("MessageOpen(): could not save file");
        }
    }
    // A file that parses but does not validate is refused and left as it is, unlike an unparsable
    // one, which has been replaced by now.
    if (WValidateDocument(doc) != 0) {
        XmlFreeDoc(doc);
        return Warn("MessageOpen(): could not validate document");
    }
    // Must come before LoadRing, which sizes the slots by the capacity and stops reading when they
    // are full.
    if (capacity > 0) r.capacity = capacity;
    xmlNode* root = PxndGetRootElement(doc);
    if (!root) {
        XmlFreeDoc(doc);
        return Warn("MessageOpen(): could not get root node");
    }
    LoadRing(r, root);
    XmlFreeDoc(doc);
    r.path = path;
    r.open = true;
    return 1;
}

int MessageAppendExt(int priority, const char* key, const char* const* values, int count) {
    Repository& r = Repo();
    if (!key || (count > 0 && !values) || !r.open || count > kMaxValues || count < 0)
        return Warn("MessageAppendExt(): params list error");
    Message m;
    m.priority = (unsigned long)(unsigned int)priority;
    m.key = Cut(key, kKeyWidth);
    // A null entry becomes an empty value and is not skipped, so the values after it keep their
    // index.
    for (int i = 0; i < count; ++i)
        m.values.push_back(Cut(values[i] ? values[i] : "", kValueWidth));
    m.date = Cut(NowText(), kDateWidth);
    // With capacity 15, start 12 and count 3 this is slot 0. In a full ring the formula gives
    // start itself, so the oldest message is overwritten and start moves on by one.
    r.slots[size_t((r.start + r.count) % r.capacity)] = std::move(m);
    if (r.count == r.capacity)
        r.start = (r.start + 1) % r.capacity;
    else
        ++r.count;
    // When the save fails the message stays in the ring, and the next append writes it along with
    // its own.
    return UpdateMessage();
}

int MessageAppend(int priority, const char* key, const char* value) {
    const char* values[1] = {value};
    return MessageAppendExt(priority, key, value ? values : nullptr, value ? 1 : 0);
}

int UpdateMessage() {
    Repository& r = Repo();
    if (!r.open) return 0;
    xmlDoc* doc = MessageCreateNewDoc();
    if (!doc) return 0;
    xmlNode* root = PxndGetRootElement(doc);
    if (!root) {
        XmlFreeDoc(doc);
        return Warn("UpdateMessage(): could not get root node");
    }
    if (!AddMessages(r, root)) Warn("UpdateMessage(): could not create node");
    int saved = WXmlSaveDocument(doc, r.path);
    XmlFreeDoc(doc);
    if (saved != 0) return Warn("UpdateMessage(): could not save file");
    return 1;
}

void VMessageClose() {
    Repository& r = Repo();
    // Nothing is saved here, since each append has already written the file.
    r.slots.clear();
    r.slots.shrink_to_fit();
    r.path.clear();
    r.start = r.count = 0;
    r.capacity = kDefaultCapacity;
    r.open = false;
}

int MessageCount() {
    return Repo().count;
}

std::string MessageKey(int i) {
    const Repository& r = Repo();
    // Covers a closed repository too: its count is 0, so the empty slots are never indexed.
    if (i < 0 || i >= r.count) return "";
    return r.slots[size_t((r.start + i) % r.capacity)].key;
}
