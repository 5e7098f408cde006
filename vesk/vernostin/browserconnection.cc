/*
 * Defines the constructor and destructor where the socket and allocator headers are included,
 * since the unique_ptr members need complete types to delete.
 */
#include "vesk/vernostin/browserconnection.h"

#include "vesk/p2p/client/httpportallocator.h"
#include "vesk/vernostin/messagesocket.h"

namespace ostin {

BrowserConnection::BrowserConnection(const std::string& name,
                                     MessageSocket* socket)
    : name_(name), socket_(socket) {}

BrowserConnection::~BrowserConnection() = default;

}  // namespace ostin
