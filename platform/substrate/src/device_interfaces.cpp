// Device interfaces: registered on a physical device object, named after
// the node's instance path and the class, enumerated when enabled.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "machine.h"
#include "text_convert.h"

namespace substrate {
namespace {

// The GUID is written in braces as lowercase hex: Data1 as 8 digits, Data2 and Data3 as 4, then
// Data4 as 2 bytes and 6 bytes. That is 38 characters, plus the terminator, in the 40-byte buffer.
std::string GuidText(const GUID& g) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
                static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

}  // namespace

// Drops every interface of this physical device object, enabled or not, so that neither opens by
// interface path nor enumeration find it any longer.
void RemoveInterfacesOf(PDEVICE_OBJECT pdo) {
  auto& objects = Objects();
  std::lock_guard lock(objects.mutex);
  std::erase_if(objects.interfaces, [pdo](const Interface& i) { return i.pdo == pdo; });
}

}  // namespace substrate

extern "C" NTSTATUS IoRegisterDeviceInterface(PDEVICE_OBJECT physical_device,
                                              const GUID* interface_class,
                                              PUNICODE_STRING reference_string,
                                              PUNICODE_STRING symbolic_link_name) {
  auto& objects = substrate::Objects();
  std::string name;
  {
    std::lock_guard lock(objects.mutex);
    DeviceNode* node = physical_device->DeviceObjectExtension->node;
    // Only device objects that belong to a device node can carry interfaces.
    if (node == nullptr) {
      return STATUS_INVALID_DEVICE_REQUEST;
    }
    name = node->hardware_id + "\\" + node->instance_name;
  }
  std::replace(name.begin(), name.end(), '\\', '#');
  name += "#" + substrate::GuidText(*interface_class);
  const std::string reference = substrate::ToUtf8(substrate::View(reference_string));
  if (!reference.empty()) {
    name += "\\" + reference;
  }
  const std::u16string kernel_name = substrate::ToUtf16("\\??\\" + name);
  // The buffer holds the terminating zero. Length leaves it out and MaximumLength counts it.
  const size_t bytes = (kernel_name.size() + 1) * sizeof(WCHAR);
  auto* buffer = static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, bytes,
                                                          PoolTagFromText("Strg")));
  if (buffer == nullptr) {
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  std::memcpy(buffer, kernel_name.c_str(), bytes);
  symbolic_link_name->Buffer = buffer;
  symbolic_link_name->Length = static_cast<USHORT>(bytes - sizeof(WCHAR));
  symbolic_link_name->MaximumLength = static_cast<USHORT>(bytes);
  // The duplicate check and the insert happen under one lock. Registering the same name again gets
  // a new buffer and success but keeps the single record, with its enabled state unchanged.
  std::lock_guard lock(objects.mutex);
  const std::string kernel_text = "\\??\\" + name;
  const std::size_t key = substrate::FoldedKey(kernel_text);
  const bool known = std::any_of(objects.interfaces.begin(), objects.interfaces.end(),
                                 [&](const auto& i) {
                                   return i.kernel_key == key && i.kernel_name == kernel_text;
                                 });
  if (!known) {
    objects.interfaces.push_back(
        {*interface_class, kernel_text, "\\\\?\\" + name, key, physical_device, false});
  }
  return STATUS_SUCCESS;
}

// The lookup ignores case, and setting the state it already has still succeeds. Disabling only
// hides the interface from later opens and enumeration; files already open are untouched.
extern "C" NTSTATUS IoSetDeviceInterfaceState(PUNICODE_STRING symbolic_link_name,
                                              BOOLEAN enable) {
  auto& objects = substrate::Objects();
  const std::string name = substrate::ToUtf8(substrate::View(symbolic_link_name));
  const std::size_t key = substrate::FoldedKey(name);
  std::lock_guard lock(objects.mutex);
  for (auto& i : objects.interfaces) {
    if (i.kernel_key == key && substrate::SameFolded(i.kernel_name, name)) {
      i.enabled = enable != 0;
      return STATUS_SUCCESS;
    }
  }
  return STATUS_OBJECT_NAME_NOT_FOUND;
}
