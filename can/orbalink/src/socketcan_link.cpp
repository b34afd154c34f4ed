// Reading a CAN interface's bit rate over route netlink (socketcan_link.h).
#include "socketcan_link.h"

#include <linux/can/netlink.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>

namespace orbalink {
namespace {

// The attribute of `type` among the attributes in [data, data + length).
const rtattr* FindAttribute(const void* data, std::size_t length, unsigned short type) {
  auto* attribute = static_cast<const rtattr*>(data);
  // RTA_OK and RTA_NEXT work on an int count of remaining bytes and shrink it as they go, so the
  // walk stops at the first attribute that would run past the end.
  auto left = static_cast<int>(length);
  for (; RTA_OK(attribute, left); attribute = RTA_NEXT(attribute, left)) {
    // NLA_TYPE_MASK strips the nested and byte-order flag bits the kernel may set on a type, so a
    // nested IFLA_LINKINFO still matches.
    if ((attribute->rta_type & NLA_TYPE_MASK) == type) {
      return attribute;
    }
  }
  return nullptr;
}

}  // namespace

std::uint32_t LinkMessageBitrate(const void* message, std::size_t length) {
  auto* header = static_cast<const nlmsghdr*>(message);
  // The checks are that the buffer holds a header plus ifinfomsg, that the claimed length fits the
  // buffer, that it covers the aligned headers, and that the message is a link reply. An
  // NLMSG_ERROR reply therefore yields 0.
  if (length < NLMSG_LENGTH(sizeof(ifinfomsg)) || header->nlmsg_len > length ||
      header->nlmsg_len < NLMSG_ALIGN(NLMSG_LENGTH(sizeof(ifinfomsg))) || header->nlmsg_type != RTM_NEWLINK) {
    return 0;
  }
  // The link's attributes follow its header and ifinfomsg.
  const std::size_t skip = NLMSG_ALIGN(NLMSG_LENGTH(sizeof(ifinfomsg)));
  // The bit timing is nested three levels deep, IFLA_LINKINFO, then IFLA_INFO_DATA, then
  // IFLA_CAN_BITTIMING; a missing level at any depth yields 0.
  const rtattr* info = FindAttribute(static_cast<const char*>(message) + skip,
                                     header->nlmsg_len - skip, IFLA_LINKINFO);
  const rtattr* data =
      info != nullptr ? FindAttribute(RTA_DATA(info), RTA_PAYLOAD(info), IFLA_INFO_DATA) : nullptr;
  const rtattr* timing =
      data != nullptr ? FindAttribute(RTA_DATA(data), RTA_PAYLOAD(data), IFLA_CAN_BITTIMING)
                      : nullptr;
  // A payload shorter than can_bittiming is refused so the copy below stays inside the attribute.
  if (timing == nullptr || RTA_PAYLOAD(timing) < sizeof(can_bittiming)) {
    return 0;
  }
  can_bittiming bitTiming{};
  std::memcpy(&bitTiming, RTA_DATA(timing), sizeof bitTiming);
  return bitTiming.bitrate;
}

std::uint32_t InterfaceBitrate(const std::string& interface) {
  const unsigned index = if_nametoindex(interface.c_str());
  // An unknown interface name gives index 0, so no socket is opened and the result is 0.
  const int fd = index == 0 ? -1 : socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) {
    return 0;
  }
  // The one-second receive timeout keeps a missing reply from blocking the caller indefinitely;
  // recv then fails and bitrate stays 0.
  const timeval limit{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  struct {
    nlmsghdr header;
    ifinfomsg link;
  } request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = RTM_GETLINK;
  // There is no NLM_F_DUMP: the request names ifi_index, so the kernel answers with a single
  // RTM_NEWLINK for that link.
  request.header.nlmsg_flags = NLM_F_REQUEST;
  request.link.ifi_family = AF_UNSPEC;
  request.link.ifi_index = static_cast<int>(index);
  std::uint32_t bitrate = 0;
  if (send(fd, &request, sizeof request, 0) == static_cast<ssize_t>(sizeof request)) {
    // The buffer is aligned for nlmsghdr because LinkMessageBitrate reads its start as a header.
    // Only the first message is read.
    alignas(nlmsghdr) char reply[16384];
    const ssize_t got = recv(fd, reply, sizeof reply, 0);
    if (got > 0) {
      bitrate = LinkMessageBitrate(reply, static_cast<std::size_t>(got));
    }
  }
  // The socket is closed on every path once it has been opened.
  close(fd);
  return bitrate;
}

}  // namespace orbalink
