/*
 * Keeps file contents as byte vectors keyed by name and serves the open, read, write, seek and
 * close callbacks from them. Snapshot puts the object's address in every user value, and each
 * callback casts it back to reach the shared state. A handle is an index into the handles vector
 * plus FIRST_HANDLE, and closing only clears its flag, so Open gives out no number twice. Handles
 * on one name share its bytes but have their own positions.
 */
#include "fuzz/memory_files.h"

#include <algorithm>
#include <cstring>

#include "context/file_functions.h"
#include "fuzz/fuzz_check.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define FUZZ_HAVE_ASAN 1
#endif
#endif

namespace {

constexpr int32_t FIRST_HANDLE = 3;

FuzzFiles* Files(uintptr_t user)
{
    return reinterpret_cast<FuzzFiles*>(user);
}

FuzzFiles::Handle* Find(FuzzFiles* files, int32_t handle)
{
    // Widened before subtracting, so that a handle near INT32_MIN cannot overflow. Handle 3 gives
    // index 0.
    int64_t index = static_cast<int64_t>(handle) - FIRST_HANDLE;
    if (index < 0 || index >= static_cast<int64_t>(files->handles.size()) ||
        !files->handles[static_cast<size_t>(index)].open) {
        return nullptr;
    }
    return &files->handles[static_cast<size_t>(index)];
}

// Callers dereference the result without a test, relying on FUZZ_CHECK to stop the run when Find
// returns null.
FuzzFiles::Handle* Expect(FuzzFiles* files, int32_t handle, const char* call)
{
    FuzzFiles::Handle* found = Find(files, handle);
    FUZZ_CHECK(found != nullptr, call);
    return found;
}

// The read and write functions may touch every byte of the count they are
// given, so the whole range must be the module's memory.
void CheckBuffer(const void* buffer, uint32_t count, const char* what)
{
    FUZZ_CHECK(count == 0 || buffer != nullptr, what);
#if defined(FUZZ_HAVE_ASAN)
    // Returns the first poisoned address in the range, or null when there is none, so one bad byte
    // is enough to fail.
    FUZZ_CHECK(__asan_region_is_poisoned(const_cast<void*>(buffer), count) == nullptr, what);
#endif
}

}  // namespace

ThreadContext FuzzFiles::Snapshot()
{
    ThreadContext snapshot{};
    // The snapshot refers to this very object, which must stay alive and in place while the
    // snapshot is used.
    uintptr_t self = reinterpret_cast<uintptr_t>(this);
    snapshot.openFn = FuzzOpen;
    snapshot.readFn = FuzzRead;
    snapshot.writeFn = FuzzWrite;
    snapshot.seekFn = FuzzSeek;
    snapshot.closeFn = FuzzClose;
    snapshot.openUser = self;
    snapshot.readUser = self;
    snapshot.writeUser = self;
    snapshot.seekUser = self;
    snapshot.closeUser = self;
    return snapshot;
}

int32_t FuzzFiles::Open(const std::string& name)
{
    // Creates an empty file when the name is new and leaves existing bytes alone.
    files[name];
    // May reallocate, so Handle pointers obtained earlier do not survive an Open.
    handles.push_back({name, 0, true});
    return FIRST_HANDLE + static_cast<int32_t>(handles.size()) - 1;
}

void FuzzFiles::Close(int32_t handle)
{
    // Leaves closes unchanged, matching Open, which leaves opens unchanged.
    Expect(this, handle, "the host's own handle was closed behind its back")->open = false;
}

void FuzzFiles::SeekTo(int32_t handle, int64_t position)
{
    Expect(this, handle, "seek on a closed handle")->position = position;
}

bool FuzzFiles::IsOpen(int32_t handle) const
{
    return Find(const_cast<FuzzFiles*>(this), handle) != nullptr;
}

int32_t FuzzFiles::OpenHandles() const
{
    return static_cast<int32_t>(
        std::count_if(handles.begin(), handles.end(), [](const Handle& h) { return h.open; }));
}

extern "C" int32_t STDCALL FuzzOpen(const char* name, int32_t flags, int32_t, uintptr_t user)
{
    FuzzFiles* files = Files(user);
    FUZZ_CHECK(name != nullptr, "open without a file name");
    bool exists = files->files.count(name) != 0;
    // Tested before Open, which would itself create the missing entry.
    if (!exists && (flags & OPEN_CREATE) == 0) {
        return INVALID_FILE_HANDLE;
    }
    int32_t handle = files->Open(name);
    if (flags & OPEN_TRUNCATE) {
        files->files[name].clear();
    }
    ++files->opens;
    return handle;
}

extern "C" uint32_t STDCALL FuzzRead(int32_t handle, void* buffer, uint32_t count, uintptr_t user)
{
    FuzzFiles* files = Files(user);
    FuzzFiles::Handle* file = Expect(files, handle, "read from a handle that is not open");
    CheckBuffer(buffer, count, "read into a buffer smaller than the count asked for");
    const std::vector<uint8_t>& data = files->files[file->name];
    // A position past the end leaves nothing to read: 10 bytes at position 14 give -4, raised to
    // 0.
    int64_t available = std::max<int64_t>(0, static_cast<int64_t>(data.size()) - file->position);
    // With blockReadLimit 5 and plenty of data, a count of 4096 moves 5 bytes but a count of 16
    // moves all 16.
    uint32_t limit = count > 16 ? files->blockReadLimit : count;
    uint32_t moved = static_cast<uint32_t>(std::min<int64_t>({available, count, limit}));
    if (moved != 0) {
        std::memcpy(buffer, data.data() + file->position, moved);
    }
    file->position += moved;
    return moved;
}

extern "C" uint32_t STDCALL FuzzWrite(int32_t handle, const void* buffer, uint32_t count,
                                      uintptr_t user)
{
    FuzzFiles* files = Files(user);
    FuzzFiles::Handle* file = Expect(files, handle, "write to a handle that is not open");
    CheckBuffer(buffer, count, "write from a buffer smaller than the count given");
    uint32_t moved = count;
    if (files->writeBudget >= 0) {
        // With a budget of 10, two writes of 8 move 8 and then 2. The budget stops at 0, so it
        // cannot turn into the negative "no limit".
        moved = static_cast<uint32_t>(std::min<int64_t>(moved, files->writeBudget));
        files->writeBudget -= moved;
    }
    std::vector<uint8_t>& data = files->files[file->name];
    size_t end = static_cast<size_t>(file->position) + moved;
    if (data.size() < end) {
        // Fills any gap left by a seek with zeros: size 4, position 6 and 2 bytes moved give size
        // 8, with bytes 4 and 5 zero.
        data.resize(end);
    }
    if (moved != 0) {
        std::memcpy(data.data() + file->position, buffer, moved);
    }
    file->position += moved;
    return moved;
}

extern "C" int32_t STDCALL FuzzSeek(int32_t handle, int32_t offset, int32_t origin, uintptr_t user)
{
    FuzzFiles* files = Files(user);
    FuzzFiles::Handle* file = Expect(files, handle, "seek on a handle that is not open");
    // Any origin other than start or current counts from the file's end.
    int64_t base = origin == SEEK_FROM_START     ? 0
                   : origin == SEEK_FROM_CURRENT ? file->position
                                                 : static_cast<int64_t>(files->files[file->name].size());
    int64_t target = base + offset;
    // The result must fit the int32_t returned. A refused seek leaves the position as it was,
    // while a target past the end is accepted.
    if (target < 0 || target > INT32_MAX) {
        return -1;
    }
    file->position = target;
    return static_cast<int32_t>(target);
}

extern "C" int32_t STDCALL FuzzClose(int32_t handle, uintptr_t user)
{
    FuzzFiles* files = Files(user);
    Expect(files, handle, "close of a handle that is not open")->open = false;
    ++files->closes;
    return 0;
}
