// Speed of the WDDX packet reader and writer against libxml2 parsing the same
// text into a DOM and serialising that DOM, and against pugixml and RapidXML
// parsing the text and building the same value tree from their DOM, for a
// realistic bkExecute call and for a packet of about 100 KB. The Compare
// benchmarks print every side's rate and the ratios (other side's time / ours,
// above 1 means ours is faster); peak_per_byte is the peak heap use of one parse
// divided by the packet size. pugixml and RapidXML are compared where the build
// found them (TREL_BENCH_PUGIXML, TREL_BENCH_RAPIDXML; bench/wddx.cmake).
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#ifdef TREL_BENCH_PUGIXML
#include <pugixml.hpp>
#endif
#ifdef TREL_BENCH_RAPIDXML
#include <rapidxml/rapidxml.hpp>
#endif

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "bench/bench_util.h"
#include "common/wddxutil.h"
#include "wddx/wddxpacket.h"

// ---- Heap accounting of operator new (the value tree and the reader's stack) --

namespace {
size_t g_heap_now = 0;
size_t g_heap_peak = 0;
constexpr size_t kHeader = 16;  // keeps the returned block 16-byte aligned

void* CountedAlloc(size_t n) {
    void* p = std::malloc(n + kHeader);
    if (!p) return nullptr;
    *static_cast<size_t*>(p) = n;
    g_heap_now += n;
    if (g_heap_now > g_heap_peak) g_heap_peak = g_heap_now;
    return static_cast<char*>(p) + kHeader;
}

void CountedFree(void* p) {
    if (!p) return;
    void* block = static_cast<char*>(p) - kHeader;
    g_heap_now -= *static_cast<size_t*>(block);
    std::free(block);
}
}  // namespace

void* operator new(size_t n) {
    if (void* p = CountedAlloc(n)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n) {
    return operator new(n);
}
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    return CountedAlloc(n);
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
    return CountedAlloc(n);
}
void operator delete(void* p) noexcept {
    CountedFree(p);
}
void operator delete[](void* p) noexcept {
    CountedFree(p);
}
void operator delete(void* p, size_t) noexcept {
    CountedFree(p);
}
void operator delete[](void* p, size_t) noexcept {
    CountedFree(p);
}

namespace {

const char kHead[] =
    "<?xml version='1.0'?><!DOCTYPE wddxPacket SYSTEM 'wddx_dtd_10.txt'><wddxPacket version='1.0'>"
    "<header><comment>bkExecute</comment></header><data>";
const char kTail[] = "</data></wddxPacket>";

std::string Var(const std::string& name, const std::string& value) {
    return "<var name='" + name + "'>" + value + "</var>";
}

std::string Str(const std::string& s) {
    return "<string>" + s + "</string>";
}

std::string StringArray(const std::string& prefix, int n) {
    std::string items;
    for (int i = 0; i < n; i++)
        items += Str(prefix + std::to_string(i));
    return "<array length='" + std::to_string(n) + "'>" + items + "</array>";
}

// A trelRunAction call: the vehicle identity with a 2048-character vehicle
// order, and the context's 50 keywords and 100 values.
std::string CallPacket() {
    std::string order = "#0304*E46*%0700";
    while (order.size() < 2048)
        order += "$S" + std::to_string(100 + order.size() % 900) + "A";
    order.resize(2048);
    std::string car = "<struct>" + Var("Br", Str("E46")) + Var("FgNr", Str("WBAAL31060PK12345")) +
                      Var("Fa", Str(order)) + "</struct>";
    std::string param = "<struct>" + Var("ulActionID", "<number>300</number>") + Var("CarData", car) +
                        Var("ppszCKWList", StringArray("KW", 50)) +
                        Var("ppszCVList", StringArray("Value&amp;", 100)) + "</struct>";
    return kHead +
           ("<struct>" + Var("CmdName", Str("trelRunAction")) + Var("CmdParam", param) + "</struct>") + kTail;
}

// About 100 KB: an array of ECU records with strings, numbers and booleans.
std::string LargePacket() {
    std::string items;
    int n = 0;
    while (items.size() < 100 * 1024) {
        items += "<struct>" + Var("Sg", Str("ECU_" + std::to_string(n))) +
                 Var("CodingIndex", "<number>" + std::to_string(n * 37 % 1000) + "</number>") +
                 Var("Voltage", "<number>12.5</number>") + Var("Disabled", "<boolean value='false'/>") +
                 Var("Text", Str("coded &lt;ok&gt; " + std::to_string(n))) + "</struct>";
        n++;
    }
    return kHead + ("<array length='" + std::to_string(n) + "'>" + items + "</array>") + kTail;
}

const std::string& PacketFor(int which) {
    static const std::string call = CallPacket();
    static const std::string large = LargePacket();
    return which == 0 ? call : large;
}

xmlDocPtr LibxmlRead(const std::string& text) {
    return xmlReadMemory(text.data(), int(text.size()), "packet.xml", nullptr, XML_PARSE_NONET);
}

#if defined(TREL_BENCH_PUGIXML) || defined(TREL_BENCH_RAPIDXML)
// ---- The same value tree from pugixml's and RapidXML's DOM ----------------------
//
// A DOM node becomes a value through the value model's own constructors, as our
// reader builds it: strings with their decoded text, numbers, booleans, nulls,
// arrays of `length` items and structs whose members are appended in order. The
// parsers do not check the packet against the WDDX element table; ours does.

// Numbers as our reader converts them: plain integers in line, plain decimals
// by from_chars, the rest by the C library.
WddxValue* NumberValue(const char* text) {
    const char* p = text + (*text == '-');
    long long v = 0;
    size_t digits = 0;
    for (; *p >= '0' && *p <= '9' && digits < 19; p++, digits++)
        v = v * 10 + (*p - '0');
    if (*p == 0 && digits > 0 && digits <= 18) {
        v = *text == '-' ? -v : v;
        if (v >= INT32_MIN && v <= INT32_MAX) return WddxNewInt(int(v));
        return WddxNewULong((unsigned long)v);
    }
    if (std::strpbrk(text, ".Ee")) {
        // Plainly written decimals through from_chars, as our reader reads them.
        const char* last = text + std::strlen(text);
        double d = 0;
        bool plain = text[0] == '-' ? text[1] >= '0' && text[1] <= '9' : text[0] >= '0' && text[0] <= '9';
        if (plain) {
            auto res = std::from_chars(text, last, d);
            if (res.ec == std::errc() && res.ptr == last) return WddxNewDouble(d);
        }
        return WddxNewDouble(std::strtod(text, nullptr));
    }
    long long n = std::strtoll(text, nullptr, 10);
    if (n >= INT32_MIN && n <= INT32_MAX) return WddxNewInt(int(n));
    return WddxNewULong((unsigned long)n);
}

// Builds an array value of `count` items from the children of a node.
template <typename Node, typename Convert>
WddxValue* ArrayValue(int count, Node first, Convert&& convert) {
    WddxValue* v = WddxNewEmptyArray();
    if (count <= 0) return v;
    WddxArray* a = v->data.array;
    a->items = new WddxValue*[size_t(count)];
    for (Node c = first; c && a->count < count; c = c.next())
        a->items[a->count++] = convert(c);
    return v;
}

#endif

#ifdef TREL_BENCH_PUGIXML
struct PugiNode {
    pugi::xml_node n;
    explicit operator bool() const { return bool(n); }
    PugiNode next() const { return {n.next_sibling()}; }
};

WddxValue* FromPugi(pugi::xml_node n) {
    const char* name = n.name();
    switch (name[0]) {
        case 's':
            if (name[1] == 't' && name[3] == 'i') return WddxNewString(n.child_value());
            {
                WddxValue* st = WddxNewStruct();
                WddxStructVar* tail = nullptr;
                for (pugi::xml_node var = n.first_child(); var; var = var.next_sibling())
                    tail = WddxAppendStructVar(st, tail, var.attribute("name").value(),
                                               FromPugi(var.first_child()));
                return st;
            }
        case 'n':
            return name[1] == 'u' && name[2] == 'm' ? NumberValue(n.child_value()) : WddxNewNull();
        case 'b':
            return WddxNewBoolean(std::strcmp(n.attribute("value").value(), "true") == 0);
        case 'a':
            return ArrayValue(std::atoi(n.attribute("length").value()), PugiNode{n.first_child()},
                              [](PugiNode c) { return FromPugi(c.n); });
        default:
            return nullptr;
    }
}

WddxValue* ReadPugi(const std::string& text) {
    pugi::xml_document doc;
    if (!doc.load_buffer(text.data(), text.size())) return nullptr;
    return FromPugi(doc.child("wddxPacket").child("data").first_child());
}

#endif

#ifdef TREL_BENCH_RAPIDXML
using RapidElement = rapidxml::xml_node<char>*;
struct RapidNode {
    RapidElement n;
    explicit operator bool() const { return n != nullptr; }
    RapidNode next() const { return {n->next_sibling()}; }
};

const char* RapidAttr(RapidElement n, const char* name) {
    rapidxml::xml_attribute<char>* a = n->first_attribute(name);
    return a ? a->value() : "";
}

WddxValue* FromRapid(RapidElement n) {
    const char* name = n->name();
    switch (name[0]) {
        case 's':
            if (name[1] == 't' && name[3] == 'i') return WddxNewString(n->value());
            {
                WddxValue* st = WddxNewStruct();
                WddxStructVar* tail = nullptr;
                for (RapidElement var = n->first_node(); var; var = var->next_sibling())
                    tail =
                        WddxAppendStructVar(st, tail, RapidAttr(var, "name"), FromRapid(var->first_node()));
                return st;
            }
        case 'n':
            return name[1] == 'u' && name[2] == 'm' ? NumberValue(n->value()) : WddxNewNull();
        case 'b':
            return WddxNewBoolean(std::strcmp(RapidAttr(n, "value"), "true") == 0);
        case 'a':
            return ArrayValue(std::atoi(RapidAttr(n, "length")), RapidNode{n->first_node()},
                              [](RapidNode c) { return FromRapid(c.n); });
        default:
            return nullptr;
    }
}

// RapidXML parses in place: the copy of the text it needs is part of its cost.
WddxValue* ReadRapid(const std::string& text) {
    std::string copy = text;
    rapidxml::xml_document<char> doc;
    try {
        doc.parse<0>(copy.data());
    } catch (const rapidxml::parse_error&) {
        return nullptr;
    }
    rapidxml::xml_node<char>* packet = doc.first_node("wddxPacket");
    rapidxml::xml_node<char>* data = packet ? packet->first_node("data") : nullptr;
    return data && data->first_node() ? FromRapid(data->first_node()) : nullptr;
}
#endif

void ReadWddx(benchmark::State& state) {
    const std::string& text = PacketFor(int(state.range(0)));
    for (auto _ : state) {
        WddxValue* v = WddxParsePacket(text);
        if (!v) state.SkipWithError("packet not read");
        benchmark::DoNotOptimize(v);
        WddxFreeValue(&v);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}

void ReadLibxml2(benchmark::State& state) {
    const std::string& text = PacketFor(int(state.range(0)));
    for (auto _ : state) {
        xmlDocPtr doc = LibxmlRead(text);
        if (!doc) state.SkipWithError("packet not read");
        benchmark::DoNotOptimize(doc);
        xmlFreeDoc(doc);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}

#ifdef TREL_BENCH_PUGIXML
void ReadPugixmlTree(benchmark::State& state) {
    const std::string& text = PacketFor(int(state.range(0)));
    for (auto _ : state) {
        WddxValue* v = ReadPugi(text);
        if (!v) state.SkipWithError("packet not read");
        WddxFreeValue(&v);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}
#endif

#ifdef TREL_BENCH_RAPIDXML
void ReadRapidxmlTree(benchmark::State& state) {
    const std::string& text = PacketFor(int(state.range(0)));
    for (auto _ : state) {
        WddxValue* v = ReadRapid(text);
        if (!v) state.SkipWithError("packet not read");
        WddxFreeValue(&v);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}
#endif

void WriteWddx(benchmark::State& state) {
    WddxValuePtr tree(WddxParsePacket(PacketFor(int(state.range(0)))));
    size_t bytes = 0;
    for (auto _ : state) {
        std::string out;
        if (!WddxSerializePacket(tree.get(), "bkExecute", &out)) state.SkipWithError("tree not written");
        bytes += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(bytes));
}

void WriteLibxml2(benchmark::State& state) {
    xmlDocPtr doc = LibxmlRead(PacketFor(int(state.range(0))));
    size_t bytes = 0;
    for (auto _ : state) {
        xmlChar* mem = nullptr;
        int size = 0;
        xmlDocDumpMemory(doc, &mem, &size);
        bytes += size_t(size);
        benchmark::DoNotOptimize(mem);
        xmlFree(mem);
    }
    xmlFreeDoc(doc);
    state.SetBytesProcessed(int64_t(bytes));
}

// Both readers and both writers on the same packet; the counters give each
// side's rate in MB/s and the ratios. Each side runs a batch at a time, so the
// sides do not disturb each other's heap.
constexpr int kBatch = 16;

void Compare(benchmark::State& state) {
    const std::string& text = PacketFor(int(state.range(0)));
    WddxValuePtr tree(WddxParsePacket(text));
    xmlDocPtr doc = LibxmlRead(text);
    double read_ours = 0, read_xml = 0, read_pugi = 0, read_rapid = 0, write_ours = 0, write_xml = 0;
    size_t written_ours = 0, written_xml = 0;
    for (auto _ : state) {
        read_ours += TimeBatch<kBatch>([&] {
            WddxValue* v = WddxParsePacket(text);
            WddxFreeValue(&v);
        });
        read_xml += TimeBatch<kBatch>([&] { xmlFreeDoc(LibxmlRead(text)); });
#ifdef TREL_BENCH_PUGIXML
        read_pugi += TimeBatch<kBatch>([&] {
            WddxValue* v = ReadPugi(text);
            WddxFreeValue(&v);
        });
#endif
#ifdef TREL_BENCH_RAPIDXML
        read_rapid += TimeBatch<kBatch>([&] {
            WddxValue* v = ReadRapid(text);
            WddxFreeValue(&v);
        });
#endif
        write_ours += TimeBatch<kBatch>([&] {
            std::string out;
            WddxSerializePacket(tree.get(), "bkExecute", &out);
            written_ours += out.size();
        });
        write_xml += TimeBatch<kBatch>([&] {
            xmlChar* mem = nullptr;
            int size = 0;
            xmlDocDumpMemory(doc, &mem, &size);
            xmlFree(mem);
            written_xml += size_t(size);
        });
    }
    xmlFreeDoc(doc);

    double mb = double(text.size()) * double(state.iterations()) * kBatch / 1e6;
    state.counters["read_wddx_MBps"] = mb / read_ours;
    state.counters["read_libxml2_MBps"] = mb / read_xml;
    state.counters["read_ratio"] = read_xml / read_ours;
    if (read_pugi > 0) {
        state.counters["read_pugixml_tree_MBps"] = mb / read_pugi;
        state.counters["read_ratio_pugixml"] = read_pugi / read_ours;
    }
    if (read_rapid > 0) {
        state.counters["read_rapidxml_tree_MBps"] = mb / read_rapid;
        state.counters["read_ratio_rapidxml"] = read_rapid / read_ours;
    }
    state.counters["write_wddx_MBps"] = double(written_ours) / 1e6 / write_ours;
    state.counters["write_libxml2_MBps"] = double(written_xml) / 1e6 / write_xml;
    state.counters["write_ratio"] = (double(written_ours) / write_ours) / (double(written_xml) / write_xml);

    // Peak heap use of one parse, relative to the packet size.
    g_heap_peak = g_heap_now;
    size_t base = g_heap_now;
    WddxValue* v = WddxParsePacket(text);
    WddxFreeValue(&v);
    state.counters["peak_per_byte"] = double(g_heap_peak - base) / double(text.size());
    state.counters["packet_bytes"] = double(text.size());
}

// Trimming an indented packet of n bytes; a single pass grows linearly with n.
void TrimIndented(benchmark::State& state) {
    const std::string block =
        "\n        <struct>\n            <var name='Sg'>\n                <string> ECU 1 </string>\n"
        "            </var>\n        </struct>";
    std::string indented = "<array length='1'>";
    while (indented.size() < size_t(state.range(0)))
        indented += block;
    indented += "\n</array>";
    for (auto _ : state) {
        std::string text = indented;
        TrimWddxStr(&text);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * indented.size()));
    state.SetComplexityN(int64_t(indented.size()));
}

// Argument 0: the bkExecute call; 1: the 100 KB packet.
BENCHMARK(ReadWddx)->Arg(0)->Arg(1);
BENCHMARK(ReadLibxml2)->Arg(0)->Arg(1);
#ifdef TREL_BENCH_PUGIXML
BENCHMARK(ReadPugixmlTree)->Arg(0)->Arg(1);
#endif
#ifdef TREL_BENCH_RAPIDXML
BENCHMARK(ReadRapidxmlTree)->Arg(0)->Arg(1);
#endif
BENCHMARK(WriteWddx)->Arg(0)->Arg(1);
BENCHMARK(WriteLibxml2)->Arg(0)->Arg(1);
BENCHMARK(Compare)->Arg(0)->Arg(1);
BENCHMARK(TrimIndented)->RangeMultiplier(4)->Range(16 << 10, 4 << 20)->Complexity(benchmark::oN);

}  // namespace
