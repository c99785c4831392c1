// The call server's own work for one bkExecute request, without the network:
// taking the call out of the request, keeping it for the status page, parsing
// its packet, the dispatcher (trelGetVersion of the workshop action library),
// writing the answer packet and freeing the trees. The request is the one
// bench/codesrv_load.sh sends. BM_BkExecutePhases times the parts one at a time.
#include <benchmark/benchmark.h>

#include <string>

#include "common/prglog.h"
#include "server/bk.h"
#include "trellib/dispatch/trellib_zanbaction.h"

namespace {

const std::string kPacket =
    "<?xml version='1.0'?><!DOCTYPE wddxPacket SYSTEM 'wddx_dtd_10.txt'><wddxPacket version='1.0'>"
    "<header/><data><struct><var name='CmdName'><string>trelGetVersion</string></var>"
    "<var name='CmdParam'><struct><var name='Client'><string>load</string></var></struct></var>"
    "</struct></data></wddxPacket>";

// The request as the HTTP layer hands it over (codesrv logs at LOG_ERROR in the
// load comparison).
void Prepare() {
    SetLogThreshold(LOG_ERROR);
    SetWddxDispatcher([](WddxValue* root) { return zanbAction(root); });
}

void FillRequest(HttpRequest* request) {
    request->method = HttpMethod::POST;
    request->version = kHttp11;
    request->target = "/Brasko?FunctionName=bkExecute";
    request->keep_alive = true;
    request->body = kPacket;
    request->content_length = uint32_t(kPacket.size());
}

void BM_BkExecute(benchmark::State& state) {
    Prepare();
    std::string result;
    for (auto _ : state) {
        HttpRequest request;
        FillRequest(&request);
        bool terminate = false;
        if (DoBraskoReq(&request, &result, &terminate) != 0) {
            state.SkipWithError("call failed");
            break;
        }
        benchmark::DoNotOptimize(result.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BkExecute);

// Arg 0: parsing the packet and freeing the tree; 1: the dispatcher and freeing
// its answer; 2: writing the answer packet.
void BM_BkExecutePhases(benchmark::State& state) {
    Prepare();
    CallData call;
    call.function_name = "bkExecute";
    call.args = kPacket;
    WddxValuePtr root;
    ParseCallArgs(call, &root);
    WddxValuePtr answer(zanbAction(root.get()));
    CallResponse response;
    for (auto _ : state) {
        switch (state.range(0)) {
            case 0: {
                WddxValuePtr tree;
                ParseCallArgs(call, &tree);
                benchmark::DoNotOptimize(tree.get());
                break;
            }
            case 1: {
                WddxValuePtr out(zanbAction(root.get()));
                benchmark::DoNotOptimize(out.get());
                break;
            }
            default:
                AssignResult(&response, answer.get());
                benchmark::DoNotOptimize(response.result->data());
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BkExecutePhases)->Arg(0)->Arg(1)->Arg(2);

}  // namespace
