/*
 * Fills a connect request and passes it to Exchange, which sends it and waits for the observer's
 * answer in lastReply_.
 */
#include "connector_peer.h"

#include <algorithm>

#include <cstring>

#include "exchange.h"
#include "kernel/kernel.h"

namespace host::peers {

int32_t ConnectorPeer::Request(const wire::ServiceEntry& observerConnect, int32_t command,
                               const wire::ServiceEntry& subjectControl, std::string_view name,
                               int32_t type) {
    wire::ConnectRequest request{};
    request.type = type;
    request.command = command;
    request.subjectControl = subjectControl;
    std::memcpy(request.name, name.data(), std::min(name.size(), wire::kNameField));
    // Overwrites the previous answer first, so that a failed exchange does not leave it to be
    // taken for this one's.
    lastReply_ = wire::ReplyRecord{wire::kTypeReplyTag, -1};
    return Exchange(kernel_, self_, observerConnect, &request, sizeof request, &lastReply_,
                    sizeof lastReply_);
}

}  // namespace host::peers
