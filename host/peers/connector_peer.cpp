#include "connector_peer.h"

#include <algorithm>

#include <cstring>

#include "kernel/kernel.h"

namespace host::peers {

int32_t ConnectorPeer::Request(const wire::Entry& observerConnect, int32_t command,
                               const wire::Entry& subjectControl, std::string_view name,
                               int32_t type) {
    wire::ConnectRequest request{};
    request.type = type;
    request.command = command;
    request.subjectControl = subjectControl;
    std::memcpy(request.name, name.data(), std::min(name.size(), wire::kNameField));
    lastReply_ = wire::Reply{wire::kTypeReplyTag, -1};
    ReplyHandle handle{{-1, 0}};
    int32_t status = kernel_.SendForReply(self_, observerConnect.objectId,
                                          static_cast<uint32_t>(observerConnect.selector), &request,
                                          sizeof request, &handle);
    if (status == kKernelOk) {
        status = kernel_.WaitForReply(self_, handle, &lastReply_, sizeof lastReply_, nullptr);
    }
    return status;
}

}  // namespace host::peers
