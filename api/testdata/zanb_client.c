/* A program outside the system: it knows only zanb.h and links libzanb.so.
 * It provokes a refused release, reads the last error back, builds a list on
 * the C heap, copies it through the API and frees everything through the API.
 * Given the root of an installation tree of the fixture series X10 (over a
 * simulated vehicle) as its argument, it also starts the API on that tree,
 * asks for the versions, reads the vehicle's identity, checks hardware numbers,
 * lists the jobs of the series' coding script and ends the API.
 * Exit code 0 when every check holds; each failed check is printed. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zanb.h"

static int failures = 0;

static void check(int ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "zanb_client: %s\n", what);
        failures++;
    }
}

static int same_text(const char* a, const char* b) {
    return a && b && strcmp(a, b) == 0;
}

static char* heap_text(const char* text) {
    char* copy = malloc(strlen(text) + 1);
    if (copy) strcpy(copy, text);
    return copy;
}

/* One DiagSgList entry built as a caller builds it: C heap throughout. */
static DiagSgList* new_group(const char* group, const char* name, int32_t address) {
    DiagSgList* e = calloc(1, sizeof *e);
    if (!e) return NULL;
    e->GroupName = heap_text(group);
    e->DiagName = heap_text(name);
    e->ZbNr = heap_text("1234567");
    e->HwSNr = heap_text("7654321");
    e->DiagAdress = address;
    e->State = 3;
    e->ProgState = -1;
    return e;
}

static void last_error_of_refused_release(void) {
    ErrorInfo info;
    memset(&info, 0, sizeof info);
    check(zanbFreeSgList(NULL) == ZANB_ERR_ARGUMENT, "zanbFreeSgList(NULL) does not answer 10002");
    check(zanbGetLastErrorInfo(&info) == 0, "zanbGetLastErrorInfo fails");
    check(info.ApiErrorCode == 10002, "last error code is not 10002");
    check(same_text(info.FunctionName, "zanbFreeSgList()"), "last error names another function");
    check(same_text(info.ErrorText, "'SgList' is <NULL>."), "last error text differs");
    check(zanbFreeErrorInfo(&info) == 0, "zanbFreeErrorInfo fails");
}

static void copy_of_a_caller_list(void) {
    DiagSgList* source = new_group("D_MOTOR", "DME", 0x12);
    DiagSgList* copy = NULL;
    const DiagSgList* s;
    const DiagSgList* c;
    check(source != NULL, "no memory for the source list");
    if (!source) return;
    source->next = new_group("D_EGS", "EGS", -1);
    check(zanbCopyDiagSgList(source, &copy) == 0, "zanbCopyDiagSgList fails");
    for (s = source, c = copy; s && c; s = s->next, c = c->next) {
        check(c != s && c->GroupName != s->GroupName, "the copy shares an entry or a text");
        check(same_text(c->GroupName, s->GroupName) && same_text(c->DiagName, s->DiagName), "texts differ");
        check(c->DiagAdress == s->DiagAdress && c->State == s->State && c->ProgState == s->ProgState,
              "numbers differ");
    }
    check(s == NULL && c == NULL, "the copy has another length");
    check(zanbFreeDiagSgList(source) == 0, "freeing the source fails");
    check(zanbFreeDiagSgList(copy) == 0, "freeing the copy fails");
}

static void extended_entry_and_settings(void) {
    DiagSgListExt* ext = NULL;
    ConfigList head;
    ErrorInfo info;
    memset(&head, 0, sizeof head);
    memset(&info, 0, sizeof info);
    check(newDiagSgListExtEntry(&ext) == 1 && ext != NULL, "newDiagSgListExtEntry fails");
    if (ext) {
        /* The API's buffers take 1030 characters. */
        memset(ext->Programmreferenz, 'P', ZANB_DIAGSGEXT_TEXT_LEN - 1);
        check(zanbFreeDiagSgListExt(ext) == 0, "zanbFreeDiagSgListExt fails");
    }
    head.next = calloc(1, sizeof(ConfigList));
    if (head.next) {
        head.next->Identifier = heap_text("TraceFilename");
        head.next->Value = heap_text("client.trc");
    }
    check(zanbFreeConfiguration(&head) == 0 && head.next == NULL, "zanbFreeConfiguration fails");
    /* A successful release keeps the failure recorded before it. */
    check(zanbGetLastErrorInfo(&info) == 0 && info.ApiErrorCode == 10002, "the earlier failure is lost");
    zanbFreeErrorInfo(&info);
}

/* The API started on the tree, a session with the fixture vehicle, the end. */
static void session_on_a_tree(const char* root) {
    char version[64] = "";
    char coapi_version[1024] = "";
    int32_t major = 0, minor = -1, sub = -1;
    ZANBCARDATA def;
    ZANBCARDATA car;
    ErrorInfo info;
    JobList* jobs = NULL;
    int32_t job_count = 0;
    char value[ZANB_MAX_CABDPAR_LEN];
    memset(&def, 0, sizeof def);
    memset(&car, 0, sizeof car);
    memset(&info, 0, sizeof info);
    if (zanbInit(NULL, 2, 9, "client.trc", NULL, -1, "STD:OBD", root, NULL, NULL, NULL) != 0) {
        check(0, "zanbInit fails");
        return;
    }
    check(zanbGetVersion(version, &major, &minor, &sub, coapi_version) == 0, "zanbGetVersion fails");
    check(strncmp(version, "<15.0.0.11>", 11) == 0 && major == 15 && minor == 0 && sub == 0,
          "the API's version differs");
    check(coapi_version[0] != '\0', "no version of the coding library");

    /* The ZCS without its VN: read from the ECU with its check character, as is
     * the VIN. */
    strcpy(def.Br, "X10");
    def.Type = ZANB_CARDATA_ZCS;
    strcpy(def.Ident.Zcs.Gm, "5A300001");
    strcpy(def.Ident.Zcs.Sa, "3500000000000000");
    check(zanbGetCarData(&def, "KMB_E89", "KMB_E89", &car) == 0, "zanbGetCarData fails");
    check(same_text(car.Ident.Zcs.Vn, "00000000003"), "the VN read differs");
    check(same_text(car.FgNr, "WVLD0000000000089K"), "the VIN read differs");
    if (failures) fprintf(stderr, "zanb_client: read VN '%s', VIN '%s'\n", car.Ident.Zcs.Vn, car.FgNr);

    check(zanbValidateHwSNr("1234567") == 0, "a hardware number of the table is refused");
    check(zanbValidateHwSNr("12345") == ZANB_ERR_ARGUMENT, "a short hardware number is accepted");
    check(zanbGetLastErrorInfo(&info) == 0, "zanbGetLastErrorInfo fails");
    check(info.ApiErrorCode == ZANB_ERR_ARGUMENT && same_text(info.FunctionName, "zanbValidateHwSNr()") &&
              same_text(info.ErrorText, "'HwSNr' is not valid."),
          "the last error of the refused number differs");
    check(zanbFreeErrorInfo(&info) == 0 && info.ErrorText == NULL, "zanbFreeErrorInfo fails");

    /* The coding script's jobs, counted one more than there are; their names
     * stay behind as script parameters. */
    check(zanbGetCabdJobs("X10", "X10CABD", &jobs, &job_count) == 0 && job_count == 4,
          "zanbGetCabdJobs fails");
    check(jobs && jobs->JobID == 1 && same_text(jobs->JobName, "ZCS_LESEN"), "the first job differs");
    check(zanbGetCabdPar("JOB[3]", value) == 0 && same_text(value, "PARAMETER_MERKEN"),
          "zanbGetCabdPar gives another job name");
    check(zanbfreeJobList(&jobs) == 0 && jobs == NULL, "zanbfreeJobList fails");
    check(zanbEnd() == 0, "zanbEnd fails");
}

int main(int argc, char** argv) {
    last_error_of_refused_release();
    copy_of_a_caller_list();
    extended_entry_and_settings();
    if (argc > 1) session_on_a_tree(argv[1]);
    if (failures == 0) printf("zanb_client: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
