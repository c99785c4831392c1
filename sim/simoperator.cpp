// The operator in front of a simulated unit (see simoperator.h).
#include "sim/simoperator.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/clock.h"

namespace {

// How often the operator looks at the file (virtual time in tests).
constexpr int64_t kLookEveryMicros = 100000;

// "seq,time,number,type,count[,name:number:value...][,text]".
SimProgressLine ParseLine(const std::string& text) {
    SimProgressLine line;
    std::vector<std::string> fields(1);
    for (char c : text) {
        if (c == ',')
            fields.emplace_back();
        else
            fields.back().push_back(c);
    }
    if (fields.size() < 5) return line;
    line.number = std::atoi(fields[2].c_str());
    line.type = fields[3].empty() ? 0 : fields[3][0];
    const std::string key = "progress:number:";
    if (fields.size() > 5 && fields[5].compare(0, key.size(), key) == 0)
        line.percent = std::atoi(fields[5].c_str() + key.size());
    return line;
}

}  // namespace

std::vector<SimProgressLine> SimProgressNew(SimProgressReader* reader) {
    std::vector<SimProgressLine> lines;
    std::ifstream in(reader->path, std::ios::binary);
    if (!in) return lines;
    in.seekg(std::streamoff(reader->consumed));
    std::string text;
    while (std::getline(in, text) && !in.eof()) {
        reader->consumed += text.size() + 1;
        if (!text.empty() && text.back() == '\r') text.pop_back();
        lines.push_back(ParseLine(text));
    }
    return lines;
}

int SimOperatorHoldMs(const SimProgressLine& line) {
    if (line.type != 'P') return 0;
    return line.number == 10 ? 200 : line.number == 18 ? 5000 : 0;
}

void SimOperator::Advance(SimLine* line) {
    int64_t now = platform::NowMicros();
    if (!asleep && now >= next_look_) {
        next_look_ = now + kLookEveryMicros;
        for (const SimProgressLine& p : SimProgressNew(&reader_)) {
            int hold = SimOperatorHoldMs(p);
            if (hold == 0) continue;
            presses.push_back(hold);
            SimTcuPress(unit_, line, now + int64_t(reaction_ms) * 1000, hold);
        }
    }
    unit_->Advance(line);
}
