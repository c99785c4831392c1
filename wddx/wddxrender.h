// Test helpers for WDDX values: a compact, unambiguous text of a value tree, and
// a packet builder around a data fragment.
//
//     Render(v) == "{Return:15005,ErrorText:'corrupt WDDX-parameter set'}"
//
// Strings are quoted with '...', signed numbers plain, unsigned numbers with a
// trailing 'u', arrays as [a,b], structs as {name:value,...} in member order.
#pragma once

#include <cstdio>
#include <string>

#include "wddx/wddx.h"
#include "wddx/wddxpacket.h"

namespace wddxtest {

inline std::string Render(const WddxValue* v) {
    switch (WddxGetType(v)) {
        case -1:
            return "NULL";
        case WDDX_TYPE_NULL:
            return "null";
        case WDDX_TYPE_STRING:
            return "'" + std::string(v->data.string) + "'";
        case WDDX_TYPE_NUMBER:
            return std::to_string(v->data.number);
        case WDDX_TYPE_ULONG:
            return std::to_string(v->data.unumber) + "u";
        case WDDX_TYPE_DOUBLE:
            return std::to_string(v->data.dbl);
        case WDDX_TYPE_BOOLEAN:
            return v->data.boolean ? "true" : "false";
        case WDDX_TYPE_ARRAY: {
            std::string s = "[";
            for (int i = 0; i < WddxGetArrayLength(v); i++)
                s += (i ? "," : "") + Render(WddxGetArrayItem(v, i));
            return s + "]";
        }
        case WDDX_TYPE_STRUCT: {
            std::string s = "{";
            for (const WddxStructVar* m = v->data.vars; m; m = m->next)
                s += std::string(m == v->data.vars ? "" : ",") + m->name + ":" + Render(m->value);
            return s + "}";
        }
    }
    return "?";
}

// Parses "<wddxPacket version='1.0'><header/><data>" + data + "</data></wddxPacket>".
inline WddxValuePtr Parse(const std::string& data) {
    return WddxValuePtr(
        WddxParsePacket("<wddxPacket version='1.0'><header/><data>" + data + "</data></wddxPacket>"));
}

// WDDX text helpers for building packets in tests.
inline std::string Str(const std::string& name, const std::string& text) {
    return "<var name='" + name + "'><string>" + text + "</string></var>";
}
inline std::string Num(const std::string& name, long n) {
    return "<var name='" + name + "'><number>" + std::to_string(n) + "</number></var>";
}
inline std::string Var(const std::string& name, const std::string& value) {
    return "<var name='" + name + "'>" + value + "</var>";
}
inline std::string Struct(const std::string& members) {
    return "<struct>" + members + "</struct>";
}

}  // namespace wddxtest
