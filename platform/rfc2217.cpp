// The Telnet / COM-PORT-OPTION codec (see rfc2217.h).
#include "platform/rfc2217.h"

namespace platform {

namespace {

// Receiver states.
enum {
    kStateData = 0,
    kStateIac,     // after IAC
    kStateVerb,    // after IAC WILL/WONT/DO/DONT, the option follows
    kStateSub,     // inside IAC SB ... IAC SE
    kStateSubIac,  // IAC inside a subnegotiation
};

// At the limit the byte is not stored but the flag is set, so the parser goes on consuming up to
// IAC SE and the whole payload is then dropped. The limit counts the option byte and the command
// code too, which leaves 62 bytes for a COM port value.
void AddSubByte(TelnetParser* p, char c) {
    if (p->sub.size() < kTelnetMaxSub)
        p->sub.push_back(c);
    else
        p->sub_too_long = true;
}

void FeedByte(TelnetParser* p, uint8_t b, TelnetInput* in) {
    switch (p->state) {
        case kStateData:
            if (b == kTelnetIac)
                p->state = kStateIac;
            else
                in->data.push_back(char(b));
            return;
        case kStateIac:
            if (b == kTelnetIac) {
                in->data.push_back(char(b));
                p->state = kStateData;
            } else if (b >= kTelnetWill) {
                // IAC itself was tested first, so b is 251 to 254 here: WILL, WONT, DO or DONT.
                p->verb = b;
                p->state = kStateVerb;
            } else if (b == kTelnetSb) {
                p->sub.clear();
                // Without this reset, one overlong subnegotiation would make the parser drop the
                // ones after it as well.
                p->sub_too_long = false;
                p->state = kStateSub;
            } else {
                p->state = kStateData;  // NOP, GA and the other single commands mean nothing here
            }
            return;
        case kStateVerb:
            in->options.emplace_back(p->verb, b);
            p->state = kStateData;
            return;
        case kStateSub:
            if (b == kTelnetIac)
                p->state = kStateSubIac;
            else
                AddSubByte(p, char(b));
            return;
        case kStateSubIac:
            if (b == kTelnetIac) {
                // A doubled 0xFF is stored once and so counts as one byte towards kTelnetMaxSub.
                AddSubByte(p, char(b));
                p->state = kStateSub;
                return;
            }
            // SE ends the subnegotiation; anything else is a broken one, dropped.
            if (b == kTelnetSe && !p->sub_too_long && !p->sub.empty()) in->subs.push_back(p->sub);
            // The byte after the stray IAC goes with the broken payload and does not become line
            // data.
            p->sub.clear();
            p->state = kStateData;
            return;
    }
    p->state = kStateData;
}

}  // namespace

void TelnetFeed(TelnetParser* parser, const char* bytes, size_t count, TelnetInput* in) {
    for (size_t i = 0; i < count; i++)
        FeedByte(parser, uint8_t(bytes[i]), in);
}

std::string TelnetEscape(const std::string& data) {
    std::string out;
    out.reserve(data.size());
    for (char c : data) {
        out.push_back(c);
        // The cast matters where char is signed: there the byte 0xFF would compare as -1 and never
        // equal 255.
        if (uint8_t(c) == kTelnetIac) out.push_back(c);
    }
    return out;
}

std::string TelnetOption(uint8_t verb, uint8_t option) {
    // Option 0 puts a NUL byte in the result, so callers must go by its size and not treat it as a
    // C string.
    return std::string{char(kTelnetIac), char(verb), char(option)};
}

std::string ComPortMessage(uint8_t code, const std::string& value) {
    std::string out{char(kTelnetIac), char(kTelnetSb), char(kOptionComPort), char(code)};
    // Only the value is escaped; the IAC bytes that frame the message must stay single.
    out += TelnetEscape(value);
    out += char(kTelnetIac);
    out += char(kTelnetSe);
    return out;
}

std::string ComPortBaudValue(uint32_t rate) {
    // Each cast keeps the low eight bits: 38400 is 0x9600 and gives 00 00 96 00.
    return std::string{char(rate >> 24), char(rate >> 16), char(rate >> 8), char(rate)};
}

uint32_t ComPortBaudFromValue(const std::string& value) {
    if (value.size() != 4) return 0;
    uint32_t rate = 0;
    for (char c : value)
        rate = rate << 8 | uint8_t(c);
    return rate;
}

std::string TelnetSay(TelnetAgreement* agreement, uint8_t verb, uint8_t option) {
    // An option is below 256, so each pair has its own key: DO 44 is 253 * 256 + 44 = 64812.
    // insert reports false for a key already present. An offer sent through here counts as said
    // too, so the peer's agreement to it draws no second message.
    if (!agreement->said.insert(verb * 256 + option).second) return "";
    return TelnetOption(verb, option);
}

std::string TelnetAnswer(TelnetAgreement* agreement, uint8_t verb, uint8_t option) {
    if (verb == kTelnetDo)
        return TelnetSay(agreement, agreement->we.count(option) ? kTelnetWill : kTelnetWont, option);
    if (verb == kTelnetWill)
        return TelnetSay(agreement, agreement->they.count(option) ? kTelnetDo : kTelnetDont, option);
    // WONT and DONT are not answered, and the sets stay as they are.
    return "";
}

}  // namespace platform
