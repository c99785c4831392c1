// The workshop operator in front of a simulated unit (simtcu.h): reads the
// progress file as flashsrv's client does and presses the unit's reset button
// when a line asks for it: message 10 a short press (200 ms), message 18 a long
// one (5 s), each a reaction time after it first sees the line.
//
// SimOperator stands between the line and the unit (it is the line's device and
// hands everything on to the unit), so it looks at the file whenever the near
// end uses the line, on the line's clock. Tests of flashsrv use it in-process;
// SimProgressNew serves operators that run beside tcusim as well.
//
// Not thread-safe: the line's thread drives it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/simtcu.h"

// A progress file read line by line as it grows.
struct SimProgressReader {
    std::string path;
    size_t consumed = 0;  // bytes of complete lines already read
};

// One progress line: its message number, type and the "progress" percent (-1
// when it has none).
struct SimProgressLine {
    int number = 0;
    char type = 0;
    int percent = -1;
};

// The complete lines added since the last call.
std::vector<SimProgressLine> SimProgressNew(SimProgressReader* reader);

// The line's press for a request: 200 ms for message 10, 5000 ms for 18, 0 none.
int SimOperatorHoldMs(const SimProgressLine& line);

class SimOperator : public SimDevice {
  public:
    SimOperator(SimTcu* unit, const std::string& progress_path) : unit_(unit) {
        reader_.path = progress_path;
    }

    void Receive(SimLine* line, char byte) override { unit_->Receive(line, byte); }
    void PinsChanged(SimLine* line) override { unit_->PinsChanged(line); }
    void Advance(SimLine* line) override;
    int64_t NextEvent() const override { return unit_->NextEvent(); }

    int reaction_ms = 2000;
    bool asleep = false;       // true: reads nothing, presses nothing
    std::vector<int> presses;  // hold times of the presses made

  private:
    SimTcu* unit_;
    SimProgressReader reader_;
    int64_t next_look_ = 0;
};
