// What the version-1 and version-2 readers share while they read one file:
// the picture being filled, the report, the limits and their budgets, and a
// failure that sticks. Geometry is built in the file's own coordinates (y up);
// FinishPicture maps everything into page space at the end.
#pragma once

#include <cstdint>
#include <string>

#include "picture/path_builder.h"
#include "picture/picture_reader.h"

struct ReaderContext {
    const uint8_t* data = nullptr;  // the WPG stream
    size_t size = 0;
    const PictureLimits* limits = nullptr;
    Picture* picture = nullptr;
    PictureReport* report = nullptr;

    uint32_t segmentBudget = 0;
    uint64_t pixelBudget = 0;
    bool failed = false;
    bool overLimit = false;  // the failure is one of the limits
    std::string error;

    // The note last made or folded into for each kind and record type, so
    // that a file of many like records folds them without a search.
    int32_t lastNote[3][256];

    ReaderContext()
    {
        for (auto& kind : lastNote) {
            for (int32_t& index : kind) index = -1;
        }
    }

    // The file's picture bounds in its own coordinates (y up).
    double left = 0;
    double bottom = 0;
    double right = 0;
    double top = 0;

    // Stops the reading with this message (the first one stays).
    bool Fail(const std::string& message);
    // Stops the reading at one of the limits.
    bool FailLimit(const std::string& message);
    // A finding for `wpg check` that does not stop the reading.
    void Problem(const std::string& message);
    // A remark that is no fault of the file.
    void Remark(const std::string& message);
    // A note; notes of the same kind, type and text fold into one.
    void Note(PictureNoteKind kind, uint32_t recordType, uint32_t offset, uint32_t length,
              const std::string& text);
    // A PostScript (or other embedded, undrawn) note with its place in the
    // drawing order, while the note and object limits allow.
    void EmbeddedNote(uint32_t recordType, uint32_t offset, uint32_t length, const std::string& text);

    // A new path at the end of the drawing order, and a builder for it with
    // this transform (false when the object limit is reached).
    PicturePath* AddPath(const Affine& transform, PathBuilder* builder);
    // Drops the last path again (nothing was drawn into it).
    void DropLastPath();
    PictureBitmap* AddBitmap();
    PictureText* AddText();
    // Checks the path builder after a shape: a failed build stops the reading.
    bool Built(const PathBuilder& builder);
    // Reserves pixels from the budget; false (and failed) when they do not fit.
    bool TakePixels(uint64_t pixels);
};

// Reading one version of the format; data/size in the context are the WPG
// stream. Both fail through the context.
void ReadVersion1(ReaderContext* context);
void ReadVersion2(ReaderContext* context);

// "record 0x08 at 1234" for messages.
std::string RecordName(uint32_t type, uint32_t offset);

// Whether the data of the record of type at offset, length bytes from where
// its header ends (left bytes of the file are there), lies inside the file;
// when not, the context fails saying by how much it runs past the end.
bool RecordFits(ReaderContext* context, uint32_t type, size_t offset, uint32_t length, size_t left);
