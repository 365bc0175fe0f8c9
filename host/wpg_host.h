// The host library: describe, load and save WPG files through the filter
// module, as an application of the toolkit would. Every name is in namespace
// wpghost; WPGHOST_VERSION_* (host/version.h) tell the library's version.
//
//   wpghost::FilterModule module;                       // once per process
//   wpghost::OpenFilterModule(&module, "", &message);
//   {
//       wpghost::HostSession session(&module);          // one per thread
//       LoadWpgFile(&session, "in.wpg", &image);        // or StreamWpgFile, row by row
//       SaveWpgFile(&session, image, "out.wpg", SaveOptions{4, false}, nullptr);
//       SaveWpgRows(&session, rowSource, "out.wpg", SaveOptions{1, true}, nullptr);
//   }                                                   // every session gone
//   wpghost::CloseFilterModule(&module);                // before the module
//
// Every call hands the module the session's settings snapshot, whose file
// functions are the host's own. A save goes to a temporary file beside the
// target and replaces the target only when the module reports success, so a
// failed save leaves no file behind and an existing target unchanged.
#pragma once

#include <cstdint>
#include <string>

#include "host/filter_module.h"
#include "host/host_result.h"
#include "host/image.h"
#include "host/replace_policy.h"
#include "host/row_sink.h"
#include "host/row_source.h"
#include "host/target_check.h"
#include "host/version.h"

namespace wpghost {

struct SessionState;  // the library's own (host/session_state.h)

// One thread's link to the module: the settings snapshot handed to the module
// and the state of the host's file functions, held inside the session. Not
// to be shared between threads, nor copied or moved. The module must stay
// open while the session lives (filter_module.h).
class HostSession {
public:
    explicit HostSession(const FilterModule* filterModule);
    ~HostSession();
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

    const FilterModule* const module;

private:
    friend SessionState& StateOf(HostSession* session);
    alignas(8) unsigned char state_[512];
};

struct WpgDescription {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 0;
    int32_t xResolution = 0;
    int32_t yResolution = 0;
    int64_t imageBytes = 0;   // rows filled out to 4 bytes, times the height
    std::string compression;
    int64_t fileBytes = 0;    // size of the file
};

HostStatus DescribeWpgFile(HostSession* session, const std::string& path, WpgDescription* description);

// Fills image with the file's pixels as palette indices and its palette
// (two entries at 1 bit, 16 at 4, 256 at 8; entries the file does not
// define are black). Holds the whole image: StreamWpgFile does not.
HostStatus LoadWpgFile(HostSession* session, const std::string& path, Image* image);

// Hands the file's picture and then each of its rows to sink as the module
// delivers them (host/row_sink.h); memory does not grow with the height. A
// file whose rows fail partway has delivered the rows before the failing
// one, and the message names that row.
HostStatus StreamWpgFile(HostSession* session, const std::string& path, const RowSink& sink);

struct SaveOptions {
    int32_t depth = 8;    // 1, 4 or 8
    bool dither = false;  // Floyd-Steinberg when colours must be reduced
    bool grey = false;    // grey output: pixels made grey by their luminance
    int32_t colors = 0;   // most palette entries, 2 to 2^depth; 0: 2^depth
    int32_t threads = 1;  // read, count and map the rows on up to this many threads
};

struct SaveReport {
    int32_t colors = 0;        // palette entries written
    int32_t sourceColors = 0;  // distinct colours of the image
    bool exact = false;        // every pixel kept its colour
};

// report may be null. policy says how the new file takes an existing one's
// place (host/replace_policy.h): by default it replaces it, flushed to disk.
HostStatus SaveWpgFile(HostSession* session, const Image& image, const std::string& path,
                       const SaveOptions& options, SaveReport* report,
                       const ReplacePolicy& policy = ReplacePolicy{});

// The same from a row source (host/row_source.h), which is read once or
// twice to learn the colours and once more while the module writes; the
// image is never held whole. A failure code of the source's readRow is
// returned as the status's code.
HostStatus SaveWpgRows(HostSession* session, const RowSource& source, const std::string& path,
                       const SaveOptions& options, SaveReport* report,
                       const ReplacePolicy& policy = ReplacePolicy{});

}  // namespace wpghost
