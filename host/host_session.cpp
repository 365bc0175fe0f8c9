#include "host/wpg_host.h"

namespace wpghost {

HostSession::HostSession(const FilterModule* filterModule) : module(filterModule), files(), settings()
{
    FillHostSnapshot(&settings, &files);
}

}  // namespace wpghost
