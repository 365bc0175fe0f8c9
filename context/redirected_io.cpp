/*
 * Forwards file operations to the functions held in the calling thread's context, looked up again
 * on each call, so a replaced function or user value takes effect at the next call.
 */
#include "context/redirected_io.h"

#include "context/thread_context.h"

int32_t RedirectedOpen(const char* fileName, int32_t flags, int32_t mode)
{
    ThreadContext* context = ResolveThreadContext();
    if (context == nullptr) {
        return INVALID_FILE_HANDLE;
    }
    // The pointer is called without a null test: InitContextDefaults gives a new context the kit's
    // default functions.
    return context->openFn(fileName, flags, mode, context->openUser);
}

uint32_t RedirectedRead(int32_t handle, void* buffer, uint32_t count)
{
    ThreadContext* context = ResolveThreadContext();
    if (context == nullptr) {
        return 0;
    }
    return context->readFn(handle, buffer, count, context->readUser);
}

uint32_t RedirectedWrite(int32_t handle, const void* buffer, uint32_t count)
{
    ThreadContext* context = ResolveThreadContext();
    if (context == nullptr) {
        return 0;
    }
    return context->writeFn(handle, buffer, count, context->writeUser);
}

int32_t RedirectedSeek(int32_t handle, int32_t offset, int32_t origin)
{
    ThreadContext* context = ResolveThreadContext();
    if (context == nullptr) {
        return -1;
    }
    return context->seekFn(handle, offset, origin, context->seekUser);
}

void RedirectedClose(int32_t handle)
{
    ThreadContext* context = ResolveThreadContext();
    // There is no result to return, so a missing context goes unreported.
    if (context != nullptr) {
        context->closeFn(handle, context->closeUser);
    }
}
