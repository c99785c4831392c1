// Vehicle-order streams: the parser that splits an order stream into its
// tokens (type key, date, "%" and "&" tokens, "|" tokens, options) and the
// comparison that tells whether two streams describe the same order whatever
// the order of their options.
//
// An order stream is one text without white space of at most 2049
// characters, read in upper case. Its tokens are separated by "*", "$", "#",
// "%", "&", "-", "+" and "|"; the separator in front of a token is its prefix
// and is kept with it. The order may come from a client: every token is
// checked against its kind before it is kept.
//
// Plain functions over a plain record; nothing throws; no state.
#pragma once

#include <string>
#include <vector>

// The longest order stream.
constexpr size_t kFaStreamMax = 2049;
// The most "|" tokens and options of one order.
constexpr size_t kFaStricheMax = 3;
constexpr size_t kFaOptionenMax = 450;

// One parsed order; every token is kept as text with its prefix.
struct FaRecord {
    std::string typ;                    // the type key as read (4 characters)
    std::string typKurz;                // the type key without a trailing "_"
    std::string datum;                  // the "#" token
    std::string prozent;                // the "%" token
    std::string und;                    // the "&" token
    std::vector<std::string> striche;   // the "|" tokens
    std::vector<std::string> optionen;  // the "*", "$", "-" and "+" tokens
};

// Parses an order stream into rec (cleared first): 0, or 5 when the text is
// malformed: empty, with white space, longer than 2049 characters, a type key
// that is not 4 alphanumeric characters (a trailing "_" allowed), a token
// that breaks the rule of its kind, a fourth "|" token, a 451st option, or no
// date token. A later "#", "%" or "&" token replaces an earlier one.
int parseFaStream(const std::string& text, FaRecord* rec);
// 0 when both records describe the same order, else 5. Checked in this order:
// type keys without "_", date, "%" token, "&" token, the "|" tokens and then
// the options as multisets (each token as often in b as in a, prefix included).
int cmpFaRecord(const FaRecord& a, const FaRecord& b);
// Parses both streams and compares them: 0 the same order; 5 different, or
// either stream malformed.
int cmpFaStream(const std::string& a, const std::string& b);
