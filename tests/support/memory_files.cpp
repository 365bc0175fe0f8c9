/*
 * Serves the five file functions from memory. Each function subtracts its own offset from the user
 * value to get back the object, resolves the handle to an entry in handles_, and works on the
 * bytes kept in files under that entry's name. Handles on the same name therefore share contents
 * but keep separate positions. The byte stream's calls pass through the same functions, so they
 * meet the same knobs and land in the same log. User values and streams hold the object's address,
 * so it must stay in place while they are in use.
 */
#include "tests/support/memory_files.h"

#include <algorithm>
#include <cstring>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define MEMORY_FILES_ASAN 1
#endif
#endif

ThreadContext MemoryFiles::Snapshot() const
{
    ThreadContext snapshot{};
    uintptr_t self = reinterpret_cast<uintptr_t>(this);
    snapshot.openFn = OpenFn;
    snapshot.readFn = ReadFn;
    snapshot.writeFn = WriteFn;
    snapshot.seekFn = SeekFn;
    snapshot.closeFn = CloseFn;
    snapshot.openUser = self;
    snapshot.readUser = self + 1;
    snapshot.writeUser = self + 2;
    snapshot.seekUser = self + 3;
    snapshot.closeUser = self + 4;
    return snapshot;
}

namespace {

// The offsets must match those in Snapshot(), because FromUser subtracts its offset unchecked and
// a mismatch would yield a wrong object address.
uintptr_t StreamUser(void* files, uintptr_t offset)
{
    return reinterpret_cast<uintptr_t>(files) + offset;
}

uint32_t ReadThroughStream(void* files, int32_t handle, void* buffer, uint32_t count)
{
    return MemoryFiles::ReadFn(handle, buffer, count, StreamUser(files, 1));
}

uint32_t WriteThroughStream(void* files, int32_t handle, const void* buffer, uint32_t count)
{
    return MemoryFiles::WriteFn(handle, buffer, count, StreamUser(files, 2));
}

int32_t SeekThroughStream(void* files, int32_t handle, int32_t offset, int32_t origin)
{
    return MemoryFiles::SeekFn(handle, offset, origin, StreamUser(files, 3));
}

}  // namespace

ByteStream MemoryFiles::Stream(int32_t handle)
{
    return ByteStream{handle, this, ReadThroughStream, WriteThroughStream, SeekThroughStream};
}

MemoryFiles* MemoryFiles::FromUser(uintptr_t user, uintptr_t offset)
{
    return reinterpret_cast<MemoryFiles*>(user - offset);
}

MemoryFiles::OpenFile* MemoryFiles::Find(int32_t handle)
{
    // Widened to 64 bits so that a very negative handle cannot overflow the subtraction. Handle 3
    // is index 0; handle 2 gives -1 and is refused.
    int64_t index = static_cast<int64_t>(handle) - FIRST_MEMORY_HANDLE;
    if (index < 0 || index >= static_cast<int64_t>(handles_.size()) ||
        !handles_[static_cast<size_t>(index)].open) {
        return nullptr;
    }
    return &handles_[static_cast<size_t>(index)];
}

MemoryFiles::OpenFile* MemoryFiles::Expect(int32_t handle, const char* what)
{
    OpenFile* file = Find(handle);
    if (file == nullptr && misuse != nullptr) {
        misuse(what);
    }
    return file;
}

// The read and write functions may touch every byte of the count they are
// given, so the whole range must be the caller's memory.
void MemoryFiles::CheckBuffer(const void* buffer, uint32_t count, const char* what)
{
    // A zero count touches no memory, so even a null buffer is accepted with it.
    if (misuse == nullptr || count == 0) {
        return;
    }
    if (buffer == nullptr) {
        misuse(what);
    }
#if defined(MEMORY_FILES_ASAN)
    if (__asan_region_is_poisoned(const_cast<void*>(buffer), count) != nullptr) {
        misuse(what);
    }
#endif
}

void MemoryFiles::Log(const FileCall& call)
{
    if (logCalls) {
        calls.push_back(call);
    }
}

int32_t MemoryFiles::Open(const std::string& name)
{
    // Entries are never removed or reused, so a closed handle stays recognisable as closed.
    // Growing the vector can move the entries, so an OpenFile pointer must not be kept across this
    // call.
    handles_.push_back({name, 0, true});
    files[name];  // a missing file is made empty
    return FIRST_MEMORY_HANDLE + static_cast<int32_t>(handles_.size()) - 1;
}

void MemoryFiles::Close(int32_t handle)
{
    if (OpenFile* file = Expect(handle, "the host's own handle was closed behind its back")) {
        file->open = false;
    }
}

void MemoryFiles::SeekTo(int32_t handle, int64_t position)
{
    if (OpenFile* file = Expect(handle, "seek on a handle that is not open")) {
        file->position = position;
    }
}

bool MemoryFiles::IsOpen(int32_t handle) const
{
    // Find changes nothing, which makes the cast harmless; using it rather than Expect lets a test
    // ask about a closed handle without reporting misuse.
    return const_cast<MemoryFiles*>(this)->Find(handle) != nullptr;
}

int32_t MemoryFiles::OpenHandles() const
{
    return static_cast<int32_t>(
        std::count_if(handles_.begin(), handles_.end(), [](const OpenFile& f) { return f.open; }));
}

size_t MemoryFiles::CountCalls(FileCallKind kind) const
{
    return static_cast<size_t>(std::count_if(calls.begin(), calls.end(),
                                             [kind](const FileCall& c) { return c.kind == kind; }));
}

int32_t STDCALL MemoryFiles::OpenFn(const char* name, int32_t flags, int32_t mode, uintptr_t user)
{
    MemoryFiles* self = FromUser(user, 0);
    if (name == nullptr && self->misuse != nullptr) {
        self->misuse("open without a file name");
    }
    int32_t handle = -1;
    std::string fileName = name != nullptr ? name : "";
    // Looked up before Open, which creates the entry and would make every name seem to exist.
    bool exists = self->files.count(fileName) != 0;
    if (!self->failOpen && name != nullptr && (exists || (flags & OPEN_CREATE))) {
        handle = self->Open(fileName);
        ++self->opens;
        if (flags & OPEN_TRUNCATE) {
            self->files[fileName].clear();
        }
    }
    self->Log({FileCallKind::Open, handle, fileName, flags, mode, 0, 0, 0, user});
    return handle;
}

uint32_t STDCALL MemoryFiles::ReadFn(int32_t handle, void* buffer, uint32_t count, uintptr_t user)
{
    MemoryFiles* self = FromUser(user, 1);
    OpenFile* file = self->Expect(handle, "read from a handle that is not open");
    self->CheckBuffer(buffer, count, "read into a buffer smaller than the count asked for");
    uint32_t moved = 0;
    int64_t before = file != nullptr ? file->position : -1;
    // The override applies even to a handle that is not open, and leaves buffer and position
    // untouched.
    if (self->readResultOverride != 0) {
        moved = self->readResultOverride;
    } else if (file != nullptr) {
        const std::vector<uint8_t>& data = self->files[file->name];
        // A position beyond the end gives a negative difference, which becomes 0 bytes, as at end
        // of file.
        int64_t available = std::max<int64_t>(0, static_cast<int64_t>(data.size()) - file->position);
        // With limitReadsFrom 100 and maxReadBytes 10, a read of 99 is not cut, while a read of
        // 100 moves at most 10.
        uint32_t limit = count >= self->limitReadsFrom ? self->maxReadBytes : count;
        moved = static_cast<uint32_t>(std::min<int64_t>({available, count, limit}));
        if (moved != 0) {
            std::memcpy(buffer, data.data() + file->position, moved);
        }
        file->position += moved;
    }
    self->Log({FileCallKind::Read, handle, "", 0, 0, count, moved, before, user});
    return moved;
}

uint32_t STDCALL MemoryFiles::WriteFn(int32_t handle, const void* buffer, uint32_t count,
                                      uintptr_t user)
{
    MemoryFiles* self = FromUser(user, 2);
    OpenFile* file = self->Expect(handle, "write to a handle that is not open");
    self->CheckBuffer(buffer, count, "write from a buffer smaller than the count given");
    uint32_t moved = 0;
    int64_t before = file != nullptr ? file->position : -1;
    // Every write call advances the counter, even one on a bad handle. It starts at 0, so a
    // writeFailAt of -1 matches no call.
    bool failHere = self->writeCalls_++ == self->writeFailAt;
    uint32_t reported = 0;
    if (failHere && file == nullptr) {
        reported = self->writeFailResult;
    } else if (file != nullptr) {
        moved = failHere ? std::min(count, self->writeFailStores) : count;
        // The budget also caps the failing call: with writeFailStores 4 and 3 bytes of budget
        // left, 3 are stored. Since moved never exceeds the budget, it stops at 0 and cannot slip
        // to a negative value, which would mean no limit.
        if (self->writeBudget >= 0) {
            moved = static_cast<uint32_t>(std::min<int64_t>(moved, self->writeBudget));
            self->writeBudget -= moved;
        }
        std::vector<uint8_t>& data = self->files[file->name];
        // Writing past the end fills the gap with zeros: 2 bytes at position 10 of a 4-byte file
        // make it 12 bytes long, with bytes 4 to 9 zero.
        if (data.size() < static_cast<size_t>(file->position) + moved) {
            data.resize(static_cast<size_t>(file->position) + moved);
        }
        if (moved != 0) {
            std::memcpy(data.data() + file->position, buffer, moved);
        }
        file->position += moved;
        // The failing call's reported count is independent of what was stored; the position
        // follows the stored bytes.
        reported = failHere ? self->writeFailResult : moved;
    }
    self->Log({FileCallKind::Write, handle, "", 0, 0, count, reported, before, user});
    return reported;
}

int32_t STDCALL MemoryFiles::SeekFn(int32_t handle, int32_t offset, int32_t origin, uintptr_t user)
{
    MemoryFiles* self = FromUser(user, 3);
    OpenFile* file = self->Expect(handle, "seek on a handle that is not open");
    int32_t result = -1;
    // The chosen call reports its answer without moving the position, whether or not the handle is
    // open.
    if (self->seekCalls_++ == self->seekAnswerAt) {
        result = self->seekAnswer;
    } else if (file != nullptr) {
        // Any origin other than start or current counts from the end. In a 5-byte file, offset -2
        // from the end lands on 3, while -6 gives -1, so the seek fails and the position stays.
        int64_t base = origin == SEEK_FROM_START     ? 0
                       : origin == SEEK_FROM_CURRENT ? file->position
                                                     : static_cast<int64_t>(self->files[file->name].size());
        int64_t target = base + offset;
        if (target >= 0 && target <= INT32_MAX) {
            file->position = target;
            result = static_cast<int32_t>(target);
        }
    }
    self->Log({FileCallKind::Seek, handle, "", offset, origin, 0, static_cast<uint32_t>(result), 0, user});
    return result;
}

int32_t STDCALL MemoryFiles::CloseFn(int32_t handle, uintptr_t user)
{
    MemoryFiles* self = FromUser(user, 4);
    OpenFile* file = self->Expect(handle, "close of a handle that is not open");
    // A second close finds the entry no longer open, returns -1 and is not counted, so closes
    // counts each handle at most once.
    if (file != nullptr) {
        file->open = false;
        ++self->closes;
    }
    self->Log({FileCallKind::Close, handle, "", 0, 0, 0, 0, 0, user});
    return file != nullptr ? 0 : -1;
}
