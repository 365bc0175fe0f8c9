#include "host/wpg_host.h"

HostSession::HostSession(const FilterModule* filterModule) : module(filterModule), files(), settings()
{
    FillHostSnapshot(&settings, &files);
}
