/*
 * Decodes one WPG file into a PNG, BMP or Netpbm file through callbacks that share one DecodeJob.
 * DecodeToImageFile streams the input; BeginOutput chooses the form, creates the temporary file
 * and starts the pipe; PutOutputRow queues rows, which WriteQueuedRow writes on another thread.
 * FinishOutput then drains the pipe and ends the file, which is put in the output's place only if
 * all of this succeeded. The pipe must be stopped before the writers it feeds are released.
 */
#include "tool/image_output.h"

#include <algorithm>
#include <cctype>

#include "host/replace_file.h"
#include "formats/bmp_writer.h"
#include "formats/output_file.h"
#include "formats/png_writer.h"
#include "formats/pnm_writer.h"
#include "tool/row_pipe.h"

using namespace wpghost;

namespace {

constexpr size_t OUTPUT_BUFFER_SIZE = 262144;

std::string Lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The row sink that writes the output file.
struct DecodeJob {
    const std::string* output;
    OutputFormat format;
    bool rgb;
    TemporaryFile temporary;  // none until the picture is known
    OutputFile file;
    OutputForm form;
    PngWriter png;
    BmpWriter bmp;
    PnmWriter pnm;
    RowPipe pipe;           // rows on their way to the writer's thread; last, so ended first
    std::string message;    // why the sink stopped the load
    std::string size;       // "WxH, D-bit", for the report
    RowProgress* progress;  // or null
};

// A kind that neither this nor IsBmp accepts is written as Netpbm, so a new PNG or BMP kind has to
// be added to the matching test.
bool IsPng(const OutputForm& form)
{
    return form.kind == OutputKind::PngIndexed || form.kind == OutputKind::PngGrey ||
           form.kind == OutputKind::PngRgb;
}

bool IsBmp(const OutputForm& form)
{
    return form.kind == OutputKind::BmpIndexed || form.kind == OutputKind::BmpRgb;
}

// The code returned stops the load, and the text kept in the job is what DecodeToImageFile reports
// ahead of the host's own message.
int32_t Stopped(DecodeJob* job, const std::string& message)
{
    job->message = message;
    return HOST_RC_SYSTEM;
}

// On the writer's thread, in row order.
bool WriteQueuedRow(void* user, const uint8_t* row, int32_t rowIndex)
{
    DecodeJob* job = static_cast<DecodeJob*>(user);
    // Only the BMP writer is given the row's index; the PNG and PNM writers depend on the rows
    // arriving in order.
    return IsPng(job->form)   ? WritePngRow(&job->png, row)
           : IsBmp(job->form) ? WriteBmpRow(&job->bmp, row, rowIndex)
                              : WritePnmRow(&job->pnm, row);
}

int32_t BeginOutput(void* user, const WpgPicture& picture)
{
    DecodeJob* job = static_cast<DecodeJob*>(user);
    job->size = std::to_string(picture.width) + "x" + std::to_string(picture.height) + ", " +
                std::to_string(picture.bitsPerPixel) + "-bit";
    std::string message;
    // Chosen before any file is created, so a picture the format cannot take fails without a
    // temporary file.
    if (!ChooseOutputForm(picture, job->format, job->rgb, &job->form, &message)) {
        return Stopped(job, message);
    }
    FileOutcome created = CreateTemporaryBeside(*job->output, &job->temporary);
    if (!created.ok) {
        return Stopped(job, created.message);
    }
    // The buffer grows with the conversion's outputBytes: 300000 gives a buffer of 300000 bytes,
    // while 1000 leaves it at 262144.
    size_t capacity = std::max(OUTPUT_BUFFER_SIZE, static_cast<size_t>(job->form.conversion.outputBytes));
    OutputFile* file = &job->file;
    bool begun = OpenOutputFile(file, job->temporary.descriptor, *job->output, capacity);
    if (begun) {
        begun = IsPng(job->form)   ? BeginPng(&job->png, file, picture, job->form)
                : IsBmp(job->form) ? BeginBmp(&job->bmp, file, picture, job->form)
                                   : BeginPnm(&job->pnm, file, picture, job->form);
    }
    if (!begun) {
        return Stopped(job, file->message);
    }
    // Started last, since from here on the writer's thread uses the form, the file and the
    // format's writer.
    StartRowPipe(&job->pipe, picture.rowBytes, WriteQueuedRow, job);
    return RC_OK;
}

// The module's row goes into the pipe; the writer's thread converts and
// writes it while the module decodes the next.
int32_t PutOutputRow(void* user, const uint8_t* row, int32_t rowIndex)
{
    DecodeJob* job = static_cast<DecodeJob*>(user);
    if (job->progress != nullptr) {
        job->progress->Row(rowIndex);
    }
    // The writer's thread works behind the module, so a refusal here can stem from an earlier row
    // than rowIndex.
    if (PutRow(&job->pipe, row)) {
        return RC_OK;
    }
    return Stopped(job, !job->pipe.exception.empty() ? job->pipe.exception : job->file.message);
}

bool FinishOutput(DecodeJob* job)
{
    // Rows may still be queued, so the pipe is drained before the format's ending is written.
    if (!FinishRowPipe(&job->pipe)) {
        return false;
    }
    bool finished = IsPng(job->form)   ? FinishPng(&job->png)
                    : IsBmp(job->form) ? FinishBmp(&job->bmp)
                                       : true;
    // FinishOutputFile stands first in the test so that it runs even when ending the format has
    // failed.
    return FinishOutputFile(&job->file) && finished;
}

}  // namespace

OutputFormat FormatNamed(const std::string& name)
{
    std::string lowered = Lowered(name);
    if (lowered == "png") return OutputFormat::Png;
    if (lowered == "bmp") return OutputFormat::Bmp;
    if (lowered == "pnm") return OutputFormat::Pnm;
    if (lowered == "ppm") return OutputFormat::Ppm;
    if (lowered == "pgm") return OutputFormat::Pgm;
    if (lowered == "pbm") return OutputFormat::Pbm;
    return OutputFormat::Unknown;
}

OutputFormat FormatOfName(const std::string& path)
{
    size_t dot = path.find_last_of('.');
    size_t slash = path.find_last_of("/\\");
    // A dot before the last slash belongs to a directory: in "out.d/pic" the dot is at 3 and the
    // slash at 5, so the format is unknown.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return OutputFormat::Unknown;
    }
    return FormatNamed(path.substr(dot + 1));
}

const char* FormatExtension(OutputFormat format)
{
    switch (format) {
    case OutputFormat::Png: return ".png";
    case OutputFormat::Bmp: return ".bmp";
    case OutputFormat::Pnm: return ".pnm";
    case OutputFormat::Ppm: return ".ppm";
    case OutputFormat::Pgm: return ".pgm";
    case OutputFormat::Pbm: return ".pbm";
    default: return "";
    }
}

bool DecodeToImageFile(HostSession* session, const std::string& input, const std::string& output,
                       OutputFormat format, bool rgb, const ReplacePolicy& policy, std::string* message,
                       std::string* made, RowProgress* progress)
{
    DecodeJob job;
    job.progress = progress;
    job.output = &output;
    job.format = format;
    job.rgb = rgb;
    // Declared after job, so it runs before job is destroyed, also when an exception passes
    // through. EndPng is called below as well, and for BMP and Netpbm output too, so it has to
    // accept a second call and a writer that was never begun.
    struct PngEnd {
        PngWriter* png;
        ~PngEnd() { EndPng(png); }
    } pngEnd{&job.png};  // zlib's state freed on every way out
    HostStatus status = StreamWpgFile(session, input, RowSink{&job, BeginOutput, PutOutputRow});
    bool ok = status.Ok() && FinishOutput(&job);
    // After a stopped load the writer's thread may still be using job.png, so the pipe is ended
    // before zlib's state is freed.
    AbandonRowPipe(&job.pipe);
    EndPng(&job.png);
    // The sink's own reason comes first, because after it has stopped the load the host's status
    // is only a consequence. The pipe and file messages count when the load itself went well and
    // finishing failed.
    if (!ok) {
        *message = !job.message.empty()        ? job.message
                   : !status.Ok()              ? status.message
                   : !job.pipe.exception.empty() ? job.pipe.exception
                                               : job.file.message;
        RemoveTemporary(&job.temporary);
        return false;
    }
    FileOutcome replaced = ReplaceWithTemporary(&job.temporary, output, policy);
    if (!replaced.ok) {
        *message = replaced.message;
        return false;
    }
    if (made != nullptr) {
        *made = job.size + ", as " + OutputFormName(job.form);
    }
    return true;
}
