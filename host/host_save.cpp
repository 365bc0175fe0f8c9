// Save: the module asks the host, through prepare, for the image at the
// requested depth with its palette block and a row buffer, then fetches the
// rows one by one through get-row, and gives everything back through
// release. Prepare goes over the source's rows to plan the palette; get-row
// reads the next source row and maps it, so no more than a row or two is
// held at a time. The module writes to a temporary file, which replaces the
// target only when the whole save succeeded.
#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>

#include "filter/save_request.h"
#include "host/calling_convention.h"
#include "host/color_reduction.h"
#include "host/replace_file.h"
#include "host/module_operations.h"
#include "host/row_blocks.h"
#include "host/row_packing.h"
#include "host/session_state.h"
#include "host/wpg_host.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace wpghost {

namespace {

constexpr int32_t MAX_SIDE = 65535;  // the file's fields are 16 bits wide
constexpr size_t PALETTE_BLOCK_SIZE = PALETTE_BLOCK_ENTRIES + PALETTE_ENTRIES * PALETTE_ENTRY_SIZE;

// What prepare hands out, and release takes back.
struct PreparedImage {
    BitmapDescription description{};
    ColorReduction reduction;
    std::vector<uint8_t> sourceRow;
    std::vector<uint8_t> indices;
    std::vector<uint8_t> rowBuffer;
    std::vector<uint8_t> paletteBlock;
    // With threads: rows read and mapped ahead of get-row; destroyed first,
    // so its threads end before what they use goes.
    RowBlocks mapped;
    bool pipelined = false;
};

// Reads and maps the rows ahead of get-row on threads (host/row_blocks.h),
// dithering on one worker, in order; false when no thread could be started.
bool StartMappedRows(const RowSource& source, int32_t threads, PreparedImage* prepared)
{
    ColorReduction& reduction = prepared->reduction;
    const bool apart = MapsRowsApart(reduction);
    const int32_t workers = apart ? threads : 1;
    const size_t bytes = SourceRowBytes(source);
    const int32_t width = source.width;
    return prepared->mapped.Start(source, workers, static_cast<size_t>(width), true,
                                  [prepared, apart, bytes, width](int32_t, int32_t first, int32_t count,
                                                                  const uint8_t* rows, uint8_t* out) {
        ColorReduction& r = prepared->reduction;
        for (int32_t k = 0; k < count; ++k) {
            uint8_t* indices = out + static_cast<size_t>(k) * static_cast<size_t>(width);
            if (apart) {
                // Without dithering the plan looks every colour up by rank.
                MapRowApart(r, nullptr, rows + k * bytes, width, indices);
            } else {
                MapSourceRow(&r, first + k, rows + k * bytes, width, indices);
            }
        }
    });
}

// The save's state. The host bitmap comes first, so that release, which
// receives only that bitmap, finds the job from it.
struct SaveJob {
    BitmapDescription bitmap;
    const RowSource* source;
    ReductionOptions options;
    PreparedImage* prepared;
    int32_t rowsFetched;
    SaveReport report;  // noted by prepare, as release frees what it made
};
static_assert(std::is_standard_layout_v<SaveJob>);

SaveJob* JobOf(BitmapDescription* bitmap)
{
    return reinterpret_cast<SaveJob*>(bitmap);
}

int32_t WPGHOST_STDCALL PrepareImage(BitmapDescription* bitmap, BitmapDescription** preparedBitmap,
                                     int32_t bitsPerPixel, int32_t* /*conversionValue*/,
                                     uint8_t** preparedRowBuffer, int32_t /*one*/,
                                     uintptr_t passThrough1, uintptr_t /*passThrough2*/,
                                     uint8_t** paletteBlock) noexcept
{
    SaveJob* job = reinterpret_cast<SaveJob*>(passThrough1);
    if (job == nullptr || bitmap != &job->bitmap || bitsPerPixel != job->options.depth) {
        return HOST_RC_INTERNAL;
    }
    try {
        auto prepared = new PreparedImage;
        job->prepared = prepared;
        const RowSource& source = *job->source;
        ColorReduction& reduction = prepared->reduction;
        int32_t planned = PlanColorReduction(source, job->options, &reduction);
        if (planned != RC_OK) {
            return planned;
        }
        job->report = SaveReport{static_cast<int32_t>(reduction.palette.size()), reduction.sourceColors,
                                 reduction.exact};

        BitmapDescription& description = prepared->description;
        description.width = source.width;
        description.height = source.height;
        description.bitsPerPixel = bitsPerPixel;
        description.colorCount = static_cast<int32_t>(reduction.palette.size());
        description.rowOrder = ROW_ORDER_TOP_FIRST;
        description.xResolution = source.xResolution;
        description.yResolution = source.yResolution;

        int32_t rowBytes = PackedRowBytes(source.width, bitsPerPixel);
        prepared->sourceRow.assign(SourceRowBytes(source), 0);
        prepared->indices.assign(static_cast<size_t>(source.width), 0);
        prepared->rowBuffer.assign(static_cast<size_t>(rowBytes) + 1, 0);
        prepared->paletteBlock.assign(PALETTE_BLOCK_SIZE, 0);
        for (size_t i = 0; i < reduction.palette.size(); ++i) {
            uint8_t* entry = &prepared->paletteBlock[PALETTE_BLOCK_ENTRIES + i * PALETTE_ENTRY_SIZE];
            entry[0] = reduction.palette[i].blue;
            entry[1] = reduction.palette[i].green;
            entry[2] = reduction.palette[i].red;
        }
        if (job->options.threads > 1 && source.height > 1) {
            prepared->pipelined = StartMappedRows(source, job->options.threads, prepared);
        }
        *preparedBitmap = &prepared->description;
        *preparedRowBuffer = prepared->rowBuffer.data();
        *paletteBlock = prepared->paletteBlock.data();
        return RC_OK;
    } catch (const std::bad_alloc&) {
        return RC_NO_MEMORY;
    } catch (const std::length_error&) {
        return RC_NO_MEMORY;
    } catch (...) {
        return HOST_RC_INTERNAL;
    }
}

int32_t WPGHOST_STDCALL GetImageRow(BitmapDescription* bitmap, BitmapDescription* /*preparedBitmap*/,
                                    uint8_t* preparedRowBuffer, int32_t rowIndex, int32_t /*one*/,
                                    int32_t /*conversionValue*/, uintptr_t passThrough1,
                                    uintptr_t /*passThrough2*/, uint8_t* /*paletteBlock*/) noexcept
{
    SaveJob* job = reinterpret_cast<SaveJob*>(passThrough1);
    if (job == nullptr || bitmap != &job->bitmap || job->prepared == nullptr ||
        preparedRowBuffer != job->prepared->rowBuffer.data()) {
        return HOST_RC_INTERNAL;
    }
    // The host bitmap stores its top row first, so stored row r is image row
    // r, and the module asks for them in order, as the source gives them.
    const RowSource& source = *job->source;
    if (rowIndex != job->rowsFetched || rowIndex >= source.height) {
        return HOST_RC_BAD_ROW;
    }
    PreparedImage* prepared = job->prepared;
    const uint8_t* indices = prepared->indices.data();
    try {
        if (prepared->pipelined) {
            int32_t result = prepared->mapped.TakeRow(rowIndex, &indices);
            if (result != RC_OK) {
                return result;
            }
        } else {
            int32_t result = source.readRow(source.user, rowIndex, prepared->sourceRow.data());
            if (result != RC_OK) {
                return result;
            }
            MapSourceRow(&prepared->reduction, rowIndex, prepared->sourceRow.data(), source.width,
                         prepared->indices.data());
        }
    } catch (const std::bad_alloc&) {
        return RC_NO_MEMORY;
    } catch (const std::length_error&) {
        return RC_NO_MEMORY;
    } catch (...) {
        // Nothing may unwind through the module.
        return HOST_RC_INTERNAL;
    }
    PackRow(indices, source.width, job->options.depth, preparedRowBuffer);
    ++job->rowsFetched;
    return RC_OK;
}

int32_t WPGHOST_STDCALL ReleaseImage(BitmapDescription* bitmap, BitmapDescription** preparedBitmap,
                                     int32_t* /*conversionValue*/, uint8_t** preparedRowBuffer,
                                     uint8_t** paletteBlock) noexcept
{
    if (bitmap != nullptr) {
        SaveJob* job = JobOf(bitmap);
        delete job->prepared;
        job->prepared = nullptr;
    }
    if (preparedBitmap != nullptr) *preparedBitmap = nullptr;
    if (preparedRowBuffer != nullptr) *preparedRowBuffer = nullptr;
    if (paletteBlock != nullptr) *paletteBlock = nullptr;
    return RC_OK;
}

// The module opens the file it writes by name, through the settings' open
// function: for the temporary file's name, the save's open and close hand
// out a copy of the descriptor its exclusive creation returned, so that the
// file written is the one created, whatever happens to the name meanwhile.
struct PreparedFile {
    const TemporaryFile* temporary;
    const ThreadContext* settings;  // the session's own functions, for any other name
    HostFiles* files;
    int32_t handle;                 // the copy handed out, or -1
};

extern "C" int32_t STDCALL OpenPreparedFile(const char* fileName, int32_t flags, int32_t mode,
                                            uintptr_t user) noexcept
{
    PreparedFile* prepared = reinterpret_cast<PreparedFile*>(user);
    if (fileName == nullptr || prepared->temporary->name != fileName || prepared->handle >= 0) {
        return prepared->settings->openFn(fileName, flags, mode, prepared->settings->openUser);
    }
#if defined(_WIN32)
    int32_t handle = _dup(prepared->temporary->descriptor);
#else
    int32_t handle = fcntl(prepared->temporary->descriptor, F_DUPFD_CLOEXEC, 0);
#endif
    if (handle < 0) {
        prepared->files->lastError = errno;
        return INVALID_FILE_HANDLE;
    }
    prepared->handle = handle;
    ++prepared->files->openHandles;
    return handle;
}

extern "C" int32_t STDCALL ClosePreparedFile(int32_t handle, uintptr_t user) noexcept
{
    PreparedFile* prepared = reinterpret_cast<PreparedFile*>(user);
    if (handle < 0 || handle != prepared->handle) {
        return prepared->settings->closeFn(handle, prepared->settings->closeUser);
    }
    prepared->handle = -1;
    --prepared->files->openHandles;
#if defined(_WIN32)
    int result = _close(handle);
#else
    int result = close(handle);
#endif
    if (result != 0) {
        prepared->files->lastError = errno;
    }
    return result;
}

}  // namespace

HostStatus SaveWpgFile(HostSession* session, const Image& image, const std::string& path,
                       const SaveOptions& options, SaveReport* report, const ReplacePolicy& policy)
{
    return SaveWpgRows(session, ImageRowSource(image), path, options, report, policy);
}

HostStatus SaveWpgRows(HostSession* session, const RowSource& source, const std::string& path,
                       const SaveOptions& options, SaveReport* report, const ReplacePolicy& policy)
{
    if (!ModuleIsOpen(session)) {
        return Failed(HOST_RC_NO_MODULE);
    }
    if (PackedRowBytes(0, options.depth) < 0) {
        return Failed(RC_BAD_DEPTH, "unsupported depth " + std::to_string(options.depth) +
                                        ": WPG files are written at 1, 4 or 8 bits per pixel");
    }
    const int32_t maxColors = int32_t{1} << options.depth;
    if (options.colors != 0 && (options.colors < 2 || options.colors > maxColors)) {
        return Failed(RC_BAD_DEPTH, std::to_string(options.colors) + " colours do not fit " +
                                        std::to_string(options.depth) + " bits per pixel (2 to " +
                                        std::to_string(maxColors) + ")");
    }
    if (source.width < 0 || source.height < 0 || source.width > MAX_SIDE || source.height > MAX_SIDE) {
        return Failed(HOST_RC_TOO_LARGE, "image too large for WPG (" + std::to_string(source.width) +
                                             "x" + std::to_string(source.height) +
                                             "; at most 65535 pixels a side)");
    }
    if (source.readRow == nullptr || (source.format == RowFormat::Indexed && source.paletteSize > 0 &&
                                      source.palette == nullptr)) {
        return Failed(HOST_RC_INTERNAL, "the row source has no rows to give");
    }

    TemporaryFile temporary;
    FileOutcome created = CreateTemporaryBeside(path, &temporary);
    if (!created.ok) {
        return Failed(HOST_RC_SYSTEM, created.message);
    }

    SaveJob job{};
    job.bitmap.width = source.width;
    job.bitmap.height = source.height;
    job.bitmap.bitsPerPixel = source.format == RowFormat::Rgb ? 24 : 8;
    job.bitmap.rowOrder = ROW_ORDER_TOP_FIRST;
    job.bitmap.xResolution = source.xResolution;
    job.bitmap.yResolution = source.yResolution;
    job.source = &source;
    job.options.depth = options.depth;
    job.options.dither = options.dither;
    job.options.grey = options.grey;
    job.options.colors = options.colors;
    job.options.threads = options.threads;
    SaveRequest request{};
    request.fileName = temporary.name.c_str();
    request.bitmap = &job.bitmap;
    request.bitsPerPixel = options.depth;
    request.passThrough1 = reinterpret_cast<uintptr_t>(&job);
    request.prepare = PrepareImage;
    request.getRow = GetImageRow;
    request.release = ReleaseImage;
    SessionState& state = StateOf(session);
    PreparedFile prepared{&temporary, &state.settings, &state.files, -1};
    ThreadContext settings = state.settings;
    settings.openFn = OpenPreparedFile;
    settings.openUser = reinterpret_cast<uintptr_t>(&prepared);
    settings.closeFn = ClosePreparedFile;
    settings.closeUser = reinterpret_cast<uintptr_t>(&prepared);
    request.settings = &settings;

    state.files.lastError = 0;
    int32_t result = ModuleSave(*session->module)(&request);
    if (prepared.handle >= 0) {  // left open by the module: closed, the save failed
        ClosePreparedFile(prepared.handle, reinterpret_cast<uintptr_t>(&prepared));
        if (result == RC_OK) {
            result = RC_WRITE_FAILED;
        }
    }
    if (result == RC_OK && job.rowsFetched != source.height) {
        result = HOST_RC_MISSING_ROWS;
    }
    if (result != RC_OK) {
        RemoveTemporary(&temporary);
        if (result == RC_CREATE_FAILED || result == RC_WRITE_FAILED) {
            int32_t error = state.files.lastError;
            return Failed(result, (result == RC_CREATE_FAILED ? "cannot create '" : "cannot write '") + path +
                                      "': " + (error != 0 ? SystemErrorText(error) : ResultMessage(result)));
        }
        if (result == RC_NO_MEMORY) {
            return Failed(result, "image of " + std::to_string(source.width) + "x" + std::to_string(source.height) +
                                      " is too large for memory");
        }
        return Failed(result);
    }
    FileOutcome replaced = ReplaceWithTemporary(&temporary, path, policy);
    if (!replaced.ok) {
        return Failed(HOST_RC_SYSTEM, replaced.message);
    }
    if (report != nullptr) {
        *report = job.report;
    }
    return HostStatus{};
}

}  // namespace wpghost
