// ECU descriptions of the simulated runtime: the reader of the plain text files
// (one per ECU description name, "<name>.prg" in the ECU path) that say which
// jobs an ECU offers, what they answer and how they fail. docs/runtime.md
// describes the format for the people who write descriptions.
//
// Descriptions are plain records; the reader keeps no state. Values that refer
// to parameters or stored identity values ("$1", "${VIN}") stay templates and are
// converted when the job runs.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace apisim {

// A result as written in a description: its name, format code (APIFORMAT_*)
// and value text (a template when it contains '$').
struct DescResult {
    std::string name;
    int format = 0;
    std::string value;
};

// A fault memory entry.
struct DescFault {
    uint32_t code = 0;
    std::string text;
};

enum class CodingAction { kNone, kWrite, kRead };
enum class FaultAction { kNone, kRead, kClear };
// Programming jobs on the flash memory: a job-data block written, an address
// range erased, the CRC-16 of an address range answered.
enum class FlashAction { kNone, kWrite, kErase, kChecksum };

struct DescJob {
    std::string name;
    // Described for one exact parameter text only ("job NAME if TEXT"); the
    // plain description of the job answers every other text.
    bool has_params_if = false;
    std::string params_if;
    int busy_polls = 0;  // polls answering busy before the job ends
    int error_code = 0;  // the job always ends with this error
    std::string error_text;
    int fail_times = 0;  // the first fail_times runs end with fail_code
    int fail_code = 0;
    std::string fail_text;
    bool no_answer = false;                                   // the ECU does not answer (error 19)
    std::vector<std::vector<DescResult>> sets;                // [0] system set additions, [1..N]
    std::vector<std::pair<std::string, std::string>> stores;  // identity name, template
    CodingAction coding = CodingAction::kNone;
    std::string coding_result;  // binary result that carries the answer block
    FaultAction faults = FaultAction::kNone;
    std::string fault_code_result = "FAULT_CODE";  // faults read: the names of each entry's results
    std::string fault_text_result = "FAULT_TEXT";
    int faults_none_code = 0;  // faults none: reading an empty memory ends with this error
    std::string faults_none_text;
    FlashAction flash = FlashAction::kNone;
    std::string flash_result;         // write: the binary answer; checksum: the CRC word
    std::string flash_crc_result;     // write: the word result with the CRC of the data received (optional)
    std::string flash_stored_result;  // write: the word result with the CRC of the memory written (optional)
};

// A number taken from a telegram: constant, or telegram byte `byte` (with
// `byte2`, the big-endian pair of both) times `factor`, plus `constant`.
struct DescNumber {
    int byte = -1;  // telegram byte index, -1 for a constant
    int byte2 = -1;
    int64_t factor = 1;
    int64_t constant = 0;
};

// One item of a computed answer.
enum class AnswerItem {
    kBytes,   // fixed bytes
    kEcho,    // telegram byte `index`
    kMemory,  // coding memory bytes from `address` for `count`
    kLength,  // the answer's length in bytes (low byte)
    kXor,     // XOR of all answer bytes before it
};
struct DescAnswerItem {
    AnswerItem kind = AnswerItem::kBytes;
    std::string bytes;
    int index = 0;
    DescNumber address, count;
};
using DescAnswer = std::vector<DescAnswerItem>;

// A raw telegram rule: request pattern (-1 matches any byte; any_rest lets
// further bytes follow), an optional store of telegram bytes write_from ..
// write_to (-1: to the end) into the coding memory at write_address, and the
// queue of answers (the last one repeats). A telegram shorter than min_length
// (one past the last telegram byte the rule uses) does not match.
struct DescTelegram {
    std::vector<int> pattern;
    bool any_rest = false;
    bool writes = false;
    DescNumber write_address;
    int write_from = 0;
    int write_to = -1;
    size_t min_length = 0;
    std::vector<DescAnswer> answers;
};

struct EcuDesc {
    std::string path;
    std::string variant;  // answered by __apiResultVar
    int address = -1;     // ECU address for raw telegrams, -1 none
    std::string keybytes;
    bool has_keybytes = false;
    int telegram_error_code = 19;  // answer to a telegram no rule matches
    std::string telegram_error_text = "ECU does not answer";
    uint8_t memory_fill = 0xFF;  // coding memory bytes never written
    std::map<uint32_t, uint8_t> memory;
    uint8_t flash_fill = 0xFF;                                // flash memory bytes never written or erased
    std::vector<std::pair<std::string, std::string>> values;  // initial identity values
    std::vector<DescFault> faults;
    std::vector<DescJob> jobs;
    std::vector<DescTelegram> telegrams;
};

// Parses a description's text. `name` is the description name (the variant's
// default). Returns 0, or -1 with "line N: what is wrong" in *error.
int DescParse(const std::string& text, const std::string& name, EcuDesc* desc, std::string* error);

// Reads the whole file: true with *text its bytes, up to the read that finds
// the end (a read may fill less than asked without the file ending there);
// false with errno set (ENOENT when it does not exist) and *text empty, also
// when a read fails part way.
bool DescReadFile(const std::string& path, std::string* text);

// The names of the directory's entries ("." and ".." among them): true, or
// false with errno set and *names empty when it cannot be opened or its
// listing is cut short by an error.
bool DescListNames(const std::string& dir, std::vector<std::string>* names);

// Finds "<name>.prg" in `dir` without regard to case and reads it. Returns 0,
// -1 when there is no such file, -2 when it cannot be read or parsed (*error says why).
// The file is read at every call; the directory's names are kept while the
// directory's times stay the same, and read again when they lack the file or the
// file found cannot be opened. Any thread may call it.
int DescLoad(const std::string& dir, const std::string& name, EcuDesc* desc, std::string* error);

// Reads the descriptions of `dir` in the order of their file names and returns
// the first whose address is `address`. Returns 0, -1 when none has it, -2 when
// none has it and a description does not parse, and -2 whenever the directory
// or a description cannot be read (it may hold the ECU asked for).
int DescFindByAddress(const std::string& dir, int address, EcuDesc* desc, std::string* error);
// The same, but every description whose address is `address`, in the order
// of their file names (several units may share the address of one line).
int DescFindAllByAddress(const std::string& dir, int address, std::vector<EcuDesc>* descs,
                         std::string* error);

// The plain job named `name` (without regard to case, not one described for a
// parameter text), or nullptr.
const DescJob* DescFindJob(const EcuDesc& desc, const std::string& name);

// The job that answers a call of `name` with the parameter text `params`: the
// one described for exactly that text, else the plain one, else nullptr.
const DescJob* DescFindJobFor(const EcuDesc& desc, const std::string& name, const std::string& params);

// The names of the described jobs in the order of their first description,
// each once.
std::vector<std::string> DescJobNames(const EcuDesc& desc);

// Converts value text to bytes: hex pairs, blanks between pairs allowed.
// Returns false on an odd count or a non-hex character.
bool DescParseHex(const std::string& text, std::string* bytes);

// Checks and converts a result value text of the given format. Integers take
// decimal or 0x-hex within the format's range; reals decimal; binary hex pairs.
// On success fills the numeric or byte value and returns true.
bool DescConvertValue(int format, const std::string& text, int64_t* integer, double* real,
                      std::string* bytes);

// True for a plain name of at most API_NAME_MAX - 1 letters, digits, '_', '-'
// and '.': the form of description, variant, job and result names.
bool DescValidName(const std::string& name);

// Upper-case copy (ASCII), the form names are compared in.
std::string DescUpper(const std::string& s);

}  // namespace apisim
