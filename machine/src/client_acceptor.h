// Accepting the clients of a listening socket without letting them exhaust
// the server. At most a set number are served at once; one more is accepted
// and closed at once, so that it fails instead of waiting. Clients never
// take the process's last kHeadroom file descriptors: those stay for its own
// files (registry journal and hive, log, gateways) and its libraries. When
// the process runs out of descriptors all the same, the waiting client is
// turned away with the descriptor kept in reserve (netaccess::AcceptReserve).
#pragma once

#include <netaccess/accept_reserve.h>

namespace machine {

class ClientAcceptor {
 public:
  // Descriptors kept free of clients, below the process's limit.
  static constexpr int kHeadroom = 16;

  ClientAcceptor(int listen_fd, int max_clients);
  ClientAcceptor(const ClientAcceptor&) = delete;
  ClientAcceptor& operator=(const ClientAcceptor&) = delete;

  // Accepts one waiting client while `clients` are served; its descriptor,
  // or -1 when none was admitted.
  int Accept(int clients);

 private:
  void LogShortage();

  const int listen_fd_;
  const int max_clients_;
  netaccess::AcceptReserve reserve_;
  bool shedding_ = false;  // the shortage is logged once until a client gets in
};

}  // namespace machine
