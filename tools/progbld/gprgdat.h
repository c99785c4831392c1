// The coding-data fields of progbld's templates ('#' names): the sources a VM
// program's data come from, the chunk each field delivers per request and the
// field state that a repeat block walks through.
//
// A repeat block of a template names a field with a lower and an upper bound for
// the chunk length; each time an instruction with the field is assembled, the
// field delivers the next chunk (address, count and data bytes) into GprgChunk,
// until it reports that no data remain. The sources are plain records that the
// caller fills before the generation (GprgSrc; the order encodings of gprgord.h).
// Process-wide state, one thread.
#pragma once

#include <cstdint>
#include <vector>

constexpr int kGprgTableEntries = 2000;
constexpr int kGprgKEntries = 46;
constexpr int kGprgKTypes = 6;  // hardware, software, VN, GP, PN number, coding index
constexpr int kGprgChunkMaxData = 100;

// One entry of the byte tables D and X. The present entries stand at the start
// in ascending address order; the first entry without the mark ends the table.
struct GprgByte {
    uint16_t adr;
    uint8_t value;
    bool present;
};

struct GprgRange {
    uint16_t first;
    uint16_t last;
    uint16_t third;  // the check address of P and S; B1 and B2: their third value
    bool present;
};

struct GprgAddr {
    uint16_t adr;
    uint8_t byte;  // WA: the byte written at the address
    bool present;
};

struct GprgIEntry {
    uint16_t adr;
    uint8_t b1;
    uint8_t b2;
    bool present;
};

// The ECU's layout data, each value with its present mark.
struct GprgLayout {
    GprgRange P, S, B1, B2;
    GprgRange E[20];
    GprgRange R[3];
    GprgRange WD, WS, WP, WC, WT;
    GprgAddr G[2];
    GprgAddr T, U, Z, WF, WH, WA;
    GprgAddr WL;  // adr holds the value WL
    GprgIEntry I[8];
    GprgAddr F, F2;  // the VIN serial's address and the inverted serial's address
    GprgAddr J, Q, L;
    struct {
        uint16_t w[5];  // w1 the block's first address, w2 its last, w3 to w5 further addresses
        bool present;
    } WK[4];
};

// One K-data entry: a value per identification type.
struct GprgKEntry {
    uint16_t value[kGprgKTypes];
    bool present[kGprgKTypes];
};

struct GprgSources {
    GprgByte D[kGprgTableEntries];
    GprgByte X[kGprgTableEntries];
    GprgLayout layout;
    GprgKEntry K[kGprgKEntries];
};

extern GprgSources GprgSrc;

// The chunk the last request delivered.
struct DataChunk {
    uint16_t adr;
    uint16_t count;
    std::vector<uint8_t> data;  // at most kGprgChunkMaxData bytes, may be empty
    bool valid;
};

extern DataChunk GprgChunk;

// Results of gprgDatNextChunk.
enum GprgChunkResult { GPRG_CHUNK_OK = 0, GPRG_CHUNK_ERROR = -1, GPRG_CHUNK_NONE = -2, GPRG_CHUNK_LAST = -3 };

constexpr int kGprgFields = 67;

// The index (0 to 66, the order in which fields are served when an instruction
// names several) of the field named by the first 7 characters of name, or -1.
int gprgDatFieldIndex(const char* name);
// The field's name (7 characters).
const char* gprgDatFieldName(int field);

// Empties the field state for a new generation: no chunk, no range, the round
// counter -1, the table positions at the whole tables.
void gprgDatReset();
// A repeat block closed and its lines are about to be replayed: resets the table
// positions and the running indexes, sets the block-start and range marks, and
// sets the round counter to -1.
void gprgDatBlockClosed();
// The round counter of the current block (-1 before its first data field).
int gprgDatRound();
// Raises the round counter by one (after each instruction with a data field).
void gprgDatNextRound();

// The number of chunks the fields' rules have delivered since the reset (a
// repeat block whose round delivers none would never end).
int gprgDatServed();

// The 'B' range of the templates for the next repeat blocks: all true covers the
// whole coding data (and clears the range mark), else first to last.
void gprgDatSetRange(bool all, uint16_t first, uint16_t last);
// Called when an operand names field: a field of D or X is limited to the 'B'
// range when the block has just closed and a range is set (the range mark is
// then cleared). 0, or -1 when the range holds no entry of the table.
int gprgDatApplyRange(int field);

// Moves the table position and the start index to the first present entry of
// table (GprgSrc.D or X) at or above first, and the end index and the backward
// position to the last present entry at or below last. -1 (nothing moved) when
// first is above last, when the table ends before first is reached, or when no
// entry lies in the range.
int gprgDatLimitTable(const GprgByte* table, uint16_t first, uint16_t last);

// Delivers the field's next chunk into GprgChunk for the bounds lo and hi (0 to
// 255): GPRG_CHUNK_OK, GPRG_CHUNK_LAST (the last chunk), GPRG_CHUNK_NONE (no more
// data; GprgChunk unchanged) or GPRG_CHUNK_ERROR (bounds the field does not take,
// a run shorter than lo, or a chunk that needs more bytes than its data or its
// source hold). The four fields without a rule deliver nothing and answer 0.
int gprgDatNextChunk(int field, int lo, int hi);
