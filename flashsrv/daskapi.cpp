// The device API over the device state (see daskapi.h).
#include "flashsrv/daskapi.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "common/config.h"
#include "common/prglog.h"
#include "flashsrv/dasklog.h"
#include "flashsrv/daskstate.h"
#include "flashsrv/flashdata.h"
#include "flashsrv/ipserial.h"
#include "flashsrv/portutil.h"
#include "flashsrv/unitengine.h"
#include "flashsrv/unitmemory.h"
#include "flashsrv/unitshell.h"
#include "platform/path.h"

DaskState gDask;

namespace {

const char kLogModule[] = "flashsrv/daskapi";
const char kDefaultPort[] = "COM1";
const char kDefaultTraceFile[] = "dask-lib.log";
// The configuration file the server frame reads by default.
const char kServerConfigFile[] = "bkd.ini";

// The port name initDASK uses for the given one.
std::string EffectivePortName(const char* given) {
    std::string name = given ? given : "";
    if (name.empty()) return kDefaultPort;
    bool com = name.compare(0, 3, "COM") == 0;
    bool digit = name.size() > 3 && std::isdigit(uint8_t(name[3]));
    return com || digit ? name : kDefaultPort;
}

// Closes what an earlier initDASK left open, so its connection does not keep
// the device server's port; failures are logged and otherwise ignored. A port
// that the close keeps (its adapter did not answer) is released all the same:
// this session is over.
void DropOpenState() {
    if (gDask.port != 0) {
        LOG_NUM(LOG_WARN, "closing the port left open", gDask.port);
        if (PortClose() != 0) LOG_NUM(LOG_WARN, "Not Able to close ", gDask.port);
        ReleaseKeptPort();
    }
    if (gDask.progress_file) {
        std::fclose(gDask.progress_file);
        gDask.progress_file = nullptr;
    }
}

// The last component of a path in either separator style.
std::string BaseName(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SameNameBlind(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(uint8_t(x)) == std::tolower(uint8_t(y));
           });
}

// True when the name is one of the server's own files: its configuration, its
// log, the decision matrices or the flash database of the last recovery.
bool IsServerFile(const std::string& name) {
    std::string base = BaseName(name);
    const std::string own[] = {kServerConfigFile, kTcuMatrixFile, kNadMatrixFile,
                               BaseName(GetServerSettings().log_file), BaseName(gDask.flash_path)};
    for (const std::string& file : own)
        if (!file.empty() && SameNameBlind(base, file)) return true;
    return false;
}

// True when the existing file holds what a progress file holds (nothing, or
// progress lines), so emptying it loses nothing else; true when it does not
// exist yet. Directories, devices and unreadable files are no progress files,
// and a name that cannot be looked up may name any file: false.
bool HoldsProgressOnly(const std::string& name) {
    platform::PathDirEntry entry;
    if (platform::PathLookup(name, &entry) != 0) return false;
    if (entry.kind == platform::kEntryNone) return true;
    if (entry.kind != platform::kEntryFile) return false;
    FILE* file = platform::PathFopen(name, "rb");
    if (!file) return false;
    char head[256];
    size_t n = std::fread(head, 1, sizeof head, file);
    const bool read_failed = std::ferror(file) != 0;
    std::fclose(file);
    return !read_failed && (n == 0 || IsProgressLine(std::string_view(head, n)));
}

// The progress file name comes from the client: it may only name a file below
// the working directory that is none of the server's files and holds nothing
// but progress lines (an earlier session's progress file is emptied as usual).
// Logs the refusal.
bool ProgressFileAllowed(const char* name) {
    bool allowed = platform::PathStaysInside(name) && !IsServerFile(name) && HoldsProgressOnly(name);
    if (!allowed) LOG_STR(LOG_WARN, "Failed creating progress file", name);
    return allowed;
}

// Copies a cached identity value into the caller's buffer, bounded.
void CopyOut(const std::string& value, char* buffer, int size) {
    if (!buffer || size <= 0) return;
    size_t n = std::min(value.size(), size_t(size) - 1);
    std::memcpy(buffer, value.data(), n);
    buffer[n] = '\0';
}

// Forgets the cached identity: the unit behind the port may have been swapped,
// or its VIN just written.
void ForgetIdentity() {
    gDask.identity_cached = false;
    gDask.serial_number.clear();
    gDask.vin.clear();
}

// Reads the identity into the cache unless it is there; 0 or the engine's code.
int ReadIdentity(int mode) {
    if (gDask.identity_cached) return 0;
    gDask.operation_time_limit = kDaskIdentityTimeLimit;
    std::string serial, vin;
    int rc = GetSerialVINNumber(&serial, &vin, mode);
    if (rc != 0) return rc;
    gDask.serial_number = serial.substr(0, 17);
    gDask.vin = vin.substr(0, 17);
    gDask.identity_cached = true;
    return 0;
}

int InitDask(const char* port_name, int instance, const char* trace_file) {
    ForgetIdentity();
    if (port_name && std::strlen(port_name) > kDaskMaxPortName) {
        LOG_STR(LOG_ERROR, "port name too long", port_name);
        return -23;
    }
    if (trace_file && std::strlen(trace_file) > kDaskMaxTraceFile) {
        LOG_STR(LOG_ERROR, "trace file name too long", trace_file);
        return -23;
    }
    std::string port = EffectivePortName(port_name);
    LOG_NUM(LOG_INFO, "instance ID", instance >= 48 && instance <= 57 ? instance : 1);
    std::string trace = trace_file && *trace_file ? trace_file : kDefaultTraceFile;
    // A refused progress file leaves the open session as it was.
    if (!ProgressFileAllowed(trace.c_str())) return -29;
    LOG_STR(LOG_INFO, "DASK kernel", "version 2.0");
    LOG_STR(LOG_INFO, "trace file", trace);
    LOG_STR(LOG_INFO, "port", port);
    DropOpenState();
    if (int rc = InitLib(); rc != 0) {
        LOG_NUM(LOG_ERROR, "Error initializing library", rc);
        return rc;
    }
    if (int rc = InitializeCommunication(port.c_str(), trace.c_str()); rc != 0) {
        LOG_NUM(LOG_ERROR, "Error initializing port", rc);
        return rc;
    }
    return 0;
}

int EndDask() {
    ForgetIdentity();
    int rc = CloseCommunication();
    if (rc != 0) LOG_NUM(LOG_ERROR, "Error closing port", rc);
    if (int end = EndLib(); end != 0) {
        LOG_NUM(LOG_ERROR, "Error closing library", end);
        return end;
    }
    return rc;
}

int InitComm(const char* port_name, const char* progress_file) {
    if (!port_name || !progress_file) return -23;
    if (!ProgressFileAllowed(progress_file)) return -29;
    FILE* file = platform::PathFopen(progress_file, "w");
    if (!file) {
        LOG_STR(LOG_WARN, "Failed creating progress file", progress_file);
        return -29;
    }
    if (gDask.progress_file) std::fclose(gDask.progress_file);
    gDask.progress_file = file;
    if (int rc = PortInitialize(port_name); rc != 0) {
        LOG_STR(LOG_ERROR, "Not Able to initialize ", port_name);
        if (PortClose() != 0) LOG_STR(LOG_ERROR, "Not Able to close ", port_name);
        // A failed open leaves no connection behind, also when the adapter
        // did not answer the close's check (a peer that hung up or never
        // answered): nothing will use or close that port later.
        ReleaseKeptPort();
        return rc;
    }
    if (int rc = SetDaskPin(1); rc != 0) {
        LOG_STR(LOG_ERROR, "Not Able to Set DASK Pin", "ON");
        return rc;
    }
    if (int rc = SetIgnitionPin(1); rc != 0) {
        LOG_STR(LOG_ERROR, "Not Able to Set Ignition Pin", "ON");
        return rc;
    }
    return 0;
}

int CloseComm() {
    if (PortClose() != 0) return -22;
    FILE* file = gDask.progress_file;
    gDask.progress_file = nullptr;
    if (file && std::fclose(file) != 0) {
        LOG_STR(LOG_ERROR, "Failed closing progress file", "");
        return -30;
    }
    return 0;
}

}  // namespace

int initDASK(const char* port_name, int instance, const char* trace_file) {
    LOG_ENTER(port_name ? port_name : "");
    int rc = InitDask(port_name, instance, trace_file);
    LOG_EXIT(rc);
    return rc;
}

int endDASK() {
    LOG_ENTER("");
    int rc = EndDask();
    LOG_EXIT(rc);
    return rc;
}

int flashTCU(const char* image_path) {
    LOG_ENTER(image_path ? image_path : "");
    LOG_STR(LOG_ERROR, "!!! API No more Supported !!!", image_path ? image_path : "");
    LOG_EXIT(-1);
    return -1;
}

int recoverNAD(int mode, const char* flash_path) {
    LOG_ENTER(flash_path ? flash_path : "");
    LOG_NUM(LOG_PROG, "iMode parameter", mode);
    gDask.operation_time_limit = kDaskRecoverTimeLimit;
    int rc = mode == 5 || mode == 7 || mode == 9 ? UpdateKorrt(flash_path, mode) : -1;
    LOG_EXIT(rc);
    return rc;
}

int queryNADStatus(std::string* status) {
    LOG_ENTER("");
    int rc = -1;
    if (status) {
        *status = CheckNAD() == 0 ? "alive" : "dead";
        rc = 0;
    }
    LOG_EXIT(rc);
    return rc;
}

int ReadTcuVin(char* buffer, int size, int mode) {
    LOG_ENTER("");
    int rc = ReadIdentity(mode);
    if (rc == 0) CopyOut(gDask.vin, buffer, size);
    LOG_EXIT(rc);
    return rc;
}

int ReadTcuSerialNumber(char* buffer, int size, int mode) {
    LOG_ENTER("");
    int rc = ReadIdentity(mode);
    if (rc == 0) CopyOut(gDask.serial_number, buffer, size);
    LOG_EXIT(rc);
    return rc;
}

int WriteTcuVinNumber(const char* vin, int mode) {
    LOG_ENTER(vin ? vin : "");
    gDask.operation_time_limit = kDaskIdentityTimeLimit;
    ForgetIdentity();
    int rc = SetVINNumber(vin, mode);
    LOG_EXIT(rc);
    return rc;
}

int InitializeCommunication(const char* port_name, const char* progress_file) {
    LOG_ENTER(port_name ? port_name : "");
    int rc = InitComm(port_name, progress_file);
    LOG_EXIT(rc);
    return rc;
}

int CloseCommunication() {
    LOG_ENTER("");
    int rc = CloseComm();
    LOG_EXIT(rc);
    return rc;
}
