// The Plug and Play manager: services bound to hardware identifiers, their
// drivers (registered in process or loaded as lib<service>.so from the
// program folder), device nodes with AddDevice, start and removal, and the
// machine's start-up with the bus enumerator present.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "substrate/substrate_testing.h"
#include "machine.h"
#include "text_convert.h"

namespace substrate {
namespace {

// Every node's instance name is this prefix followed by the bus's instance
// identifier (the serial number in two digits).
constexpr const char* kInstancePrefix = "1&2d6e8a1&0&";

// Keeps the Plug and Play state behind one recursive mutex: hardware-id-to-service bindings,
// in-process driver entry points, loaded drivers keyed by service and the list of device nodes.
// AddNode records a node for a physical device object, looks up its service, loads the driver once
// through LoadDriver (a registered entry first, else DriverEntry from lib<service>.so), then calls
// AddDevice and sends a start request; a failure removes the node again. Requests reach a stack
// through SendToStack, which sends a kernel-mode request to its top device and waits for it. The
// substrate_testing functions drive all this by hardware id and serial number.
struct Driver {
  DRIVER_OBJECT object{};
  DRIVER_EXTENSION extension{};
  std::u16string name;
};

// The mutex is recursive because holders call back into locking code: StartMachine calls AddNode,
// and NodeFilesClosed and RemoveDeviceNode call SendRemove, each taking it again.
struct PnpState {
  std::recursive_mutex mutex;  // serializes Plug and Play work; held while drivers run
  // Consulted before any library file is searched.
  std::map<std::string, PDRIVER_INITIALIZE> registered;
  std::map<std::string, std::string> bindings;  // folded hardware id -> service
  std::map<std::string, std::unique_ptr<Driver>> drivers;
  // Owns the nodes; erasing an entry destroys that node, whose address is also stored in its
  // device object's extension.
  std::vector<std::unique_ptr<DeviceNode>> nodes;
};

// Allocated once and never destroyed, so it stays usable during static destruction.
PnpState& Pnp() {
  static auto* state = new PnpState;
  return *state;
}

// Default dispatch for each major function: fails the request and completes it.
NTSTATUS InvalidRequest(PDEVICE_OBJECT, PIRP irp) {
  irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
  IofCompleteRequest(irp, IO_NO_INCREMENT);
  return STATUS_INVALID_DEVICE_REQUEST;
}

std::filesystem::path ProgramFolder() {
  char path[PATH_MAX];
  // readlink does not zero-terminate, so its returned length bounds the string; on failure the
  // folder is empty and the path below is just the file name.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::filesystem::path(std::string(path, n)).parent_path()
               : std::filesystem::path();
}

PDRIVER_INITIALIZE FindEntry(const std::string& service) {
  PnpState& pnp = Pnp();
  if (auto it = pnp.registered.find(service); it != pnp.registered.end()) {
    return it->second;
  }
  const std::string file = "lib" + service + ".so";
  // The program's folder is tried first, then the bare name, which leaves the search to the
  // dynamic loader.
  void* library = dlopen((ProgramFolder() / file).c_str(), RTLD_NOW);
  if (library == nullptr) {
    library = dlopen(file.c_str(), RTLD_NOW);
  }
  return library == nullptr
             ? nullptr
             : reinterpret_cast<PDRIVER_INITIALIZE>(dlsym(library, "DriverEntry"));
}

// The loaded driver of a service, loading and initializing it on first use.
// Caller holds the Plug and Play lock.
DRIVER_OBJECT* LoadDriver(const std::string& service) {
  PnpState& pnp = Pnp();
  if (auto it = pnp.drivers.find(service); it != pnp.drivers.end()) {
    return &it->second->object;
  }
  PDRIVER_INITIALIZE entry = FindEntry(service);
  if (entry == nullptr) {
    DbgPrint("Plug and Play: no driver for service %s\n", service.c_str());
    return nullptr;
  }
  auto driver = std::make_unique<Driver>();
  driver->name = ToUtf16("\\Driver\\" + service);
  driver->object.Size = sizeof(DRIVER_OBJECT);
  driver->object.DriverExtension = &driver->extension;
  // Length and MaximumLength count UTF-16 bytes, so a 20-character name gives 40; the buffer is
  // the Driver's own string and lives as long as the Driver.
  driver->object.DriverName = {static_cast<USHORT>(driver->name.size() * 2),
                               static_cast<USHORT>(driver->name.size() * 2),
                               driver->name.data()};
  driver->object.DriverInit = entry;
  driver->extension.DriverObject = &driver->object;
  // Slots the driver does not set then fail their requests instead of calling null.
  for (auto& dispatch : driver->object.MajorFunction) {
    dispatch = InvalidRequest;
  }
  std::u16string registry_path =
      ToUtf16("\\Registry\\Machine\\System\\CurrentControlSet\\Services\\" + service);
  UNICODE_STRING path{static_cast<USHORT>(registry_path.size() * 2),
                      static_cast<USHORT>(registry_path.size() * 2), registry_path.data()};
  // On failure the Driver is destroyed and not cached, so the next node bound to this service
  // tries to load it again.
  if (!NT_SUCCESS(entry(&driver->object, &path))) {
    return nullptr;
  }
  DRIVER_OBJECT* object = &driver->object;
  pnp.drivers[service] = std::move(driver);
  return object;
}

void ForgetNode(DeviceNode* node) {
  PnpState& pnp = Pnp();
  std::erase_if(pnp.nodes, [node](const auto& n) { return n.get() == node; });
}

void SendRemove(DeviceNode* node) {
  std::lock_guard lock(Pnp().mutex);
  PDEVICE_OBJECT pdo = node->pdo;
  RemoveInterfacesOf(pdo);
  SendPnp(pdo, IRP_MN_REMOVE_DEVICE);
  ForgetNode(node);
}

// Example: serial 7 gives instance text 07 and serial 123 gives 123; the full name is the hardware
// id, a backslash, the prefix and that text, matched without ASCII case.
DeviceNode* FindNode(const std::string& hardware_id, ULONG serial_number) {
  char instance[16];
  std::snprintf(instance, sizeof instance, "%02u", static_cast<unsigned>(serial_number));
  const std::string name = hardware_id + "\\" + kInstancePrefix + instance;
  for (auto& node : Pnp().nodes) {
    const std::string_view id = node->hardware_id;
    // Comparing in place avoids building each node's full name; the size test first rules out
    // lengths that cannot match.
    if (name.size() == id.size() + 1 + node->instance_name.size() &&
        SameFolded(std::string_view(name).substr(0, id.size()), id) &&
        name[id.size()] == '\\' &&
        SameFolded(std::string_view(name).substr(id.size() + 1), node->instance_name)) {
      return node.get();
    }
  }
  return nullptr;
}

}  // namespace

namespace {

// Sends one kernel-mode request of `major`/`minor` to the top of the stack
// above `device` and waits for its outcome.
NTSTATUS SendToStack(PDEVICE_OBJECT device, UCHAR major, UCHAR minor) {
  PDEVICE_OBJECT top;
  {
    // Only the stack lookup needs the object lock; it is released before sending, so it is not
    // held while drivers run.
    std::lock_guard lock(Objects().mutex);
    top = TopOfStack(device);
  }
  // Sized by the top device's StackSize so each device in the stack gets one location.
  PIRP irp = AllocateIrp(top->StackSize);
  irp->RequestorMode = KernelMode;
  // A stack where no driver sets a status reports STATUS_NOT_SUPPORTED.
  irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
  // The next location is the top device's own, since IofCallDriver moves to it before dispatching.
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = major;
  next->MinorFunction = minor;
  return SendAndWait(top, irp).status;
}

}  // namespace

NTSTATUS SendPnp(PDEVICE_OBJECT device, UCHAR minor) {
  return SendToStack(device, IRP_MJ_PNP, minor);
}

NTSTATUS SendPower(PDEVICE_OBJECT device, UCHAR minor) {
  return SendToStack(device, IRP_MJ_POWER, minor);
}

NTSTATUS AddNode(PDEVICE_OBJECT pdo, const std::string& hardware_id,
                 const std::string& instance_id) {
  PnpState& pnp = Pnp();
  std::lock_guard lock(pnp.mutex);
  auto node = std::make_unique<DeviceNode>();
  node->hardware_id = hardware_id;
  node->instance_name = kInstancePrefix + instance_id;
  node->pdo = pdo;
  DeviceNode* raw = node.get();
  {
    std::lock_guard objects_lock(Objects().mutex);
    pdo->DeviceObjectExtension->node = raw;
  }
  // The node is listed before its driver is looked up, so it stays listed, not started, when no
  // driver serves it.
  pnp.nodes.push_back(std::move(node));
  auto binding = pnp.bindings.find(FoldCase(hardware_id));
  const std::string service = binding == pnp.bindings.end() ? "" : binding->second;
  EnsureInstanceKey(hardware_id, raw->instance_name, service,
                    static_cast<ULONG>(std::strtoul(instance_id.c_str(), nullptr, 10)));
  DRIVER_OBJECT* driver = service.empty() ? nullptr : LoadDriver(service);
  // A node with no binding, a driver that fails to load or one without AddDevice stays listed but
  // unstarted.
  if (driver == nullptr || driver->DriverExtension->AddDevice == nullptr) {
    return STATUS_NO_SUCH_DEVICE;
  }
  NTSTATUS status = driver->DriverExtension->AddDevice(driver, pdo);
  if (NT_SUCCESS(status)) {
    status = SendPnp(pdo, IRP_MN_START_DEVICE);
  }
  // A failed AddDevice or start removes and destroys the node, so raw must not be used after this
  // branch.
  if (!NT_SUCCESS(status)) {
    SendRemove(raw);
    return status;
  }
  raw->started = true;
  return status;
}

// The last file on a node whose removal waits has been closed.
void NodeFilesClosed(DeviceNode* node) {
  // Only a node marked by a surprise removal is removed here.
  PnpState& pnp = Pnp();
  std::lock_guard lock(pnp.mutex);
  if (node->removal_pending) {
    SendRemove(node);
  }
}

void StartMachine() {
  static std::once_flag started;
  // call_once runs start-up once per process, whichever entry reaches it first.
  std::call_once(started, [] {
    CreateStandardKeys();
    PnpState& pnp = Pnp();
    std::lock_guard lock(pnp.mutex);
    // Keys are folded so bindings match hardware ids of any ASCII case; emplace keeps a value set
    // earlier through BindService.
    pnp.bindings.emplace(FoldCase("Root\\busenum"), "busenum");
    pnp.bindings.emplace(FoldCase("Vidurir\\qelvcan"), "qelvcan");
    AddNode(CreateRootPdo(), "Root\\busenum", "00");
  });
}

}  // namespace substrate

// The parent is ignored; the child becomes a node of its own.
extern "C" NTSTATUS IoReportChildDevice(PDEVICE_OBJECT, PDEVICE_OBJECT child,
                                        PCWSTR hardware_id, PCWSTR instance_id) {
  return substrate::AddNode(child, substrate::ToUtf8(hardware_id),
                            substrate::ToUtf8(instance_id));
}

namespace substrate_testing {

using substrate::Pnp;

void StartMachine() { substrate::StartMachine(); }

void RegisterDriver(const std::string& service, PDRIVER_INITIALIZE entry) {
  std::lock_guard lock(Pnp().mutex);
  // A later registration replaces an earlier one, but a driver already loaded for the service
  // stays in use.
  Pnp().registered[service] = entry;
}

void BindService(const std::string& hardware_id, const std::string& service) {
  std::lock_guard lock(Pnp().mutex);
  Pnp().bindings[substrate::FoldCase(hardware_id)] = service;
}

NTSTATUS AddRootDeviceNode(const std::string& hardware_id, ULONG serial_number) {
  // Start-up runs first so the root bus node exists before any test node.
  substrate::StartMachine();
  std::lock_guard lock(Pnp().mutex);
  if (substrate::FindNode(hardware_id, serial_number) != nullptr) {
    return STATUS_OBJECT_NAME_COLLISION;
  }
  char instance[16];
  std::snprintf(instance, sizeof instance, "%02u", static_cast<unsigned>(serial_number));
  // Same instance formatting as FindNode, so the new node is found again by this serial.
  return substrate::AddNode(substrate::CreateRootPdo(), hardware_id, instance);
}

NTSTATUS RemoveDeviceNode(const std::string& hardware_id, ULONG serial_number,
                        bool surprise) {
  std::lock_guard lock(Pnp().mutex);
  DeviceNode* node = substrate::FindNode(hardware_id, serial_number);
  if (node == nullptr) {
    return STATUS_NO_SUCH_DEVICE;
  }
  int open_files;
  {
    std::lock_guard objects_lock(substrate::Objects().mutex);
    open_files = node->open_files;
  }
  // An orderly removal is refused while files are open and asks the stack first; a refusal is
  // followed by a cancel request.
  if (!surprise) {
    if (open_files > 0) {
      return STATUS_ACCESS_DENIED;
    }
    const NTSTATUS status = substrate::SendPnp(node->pdo, IRP_MN_QUERY_REMOVE_DEVICE);
    if (!NT_SUCCESS(status)) {
      substrate::SendPnp(node->pdo, IRP_MN_CANCEL_REMOVE_DEVICE);
      return status;
    }
    substrate::SendRemove(node);
    return STATUS_SUCCESS;
  }
  // Only a started stack hears of the surprise removal; the remove request follows now if no file
  // is open, otherwise NodeFilesClosed sends it after the last close.
  if (node->started) {
    substrate::SendPnp(node->pdo, IRP_MN_SURPRISE_REMOVAL);
  }
  {
    std::lock_guard objects_lock(substrate::Objects().mutex);
    node->removal_pending = true;
    open_files = node->open_files;
  }
  if (open_files == 0) {
    substrate::SendRemove(node);
  }
  return STATUS_SUCCESS;
}

NTSTATUS SendPnpRequest(const std::string& hardware_id, ULONG serial_number, UCHAR minor) {
  std::lock_guard lock(Pnp().mutex);
  DeviceNode* node = substrate::FindNode(hardware_id, serial_number);
  return node == nullptr ? STATUS_NO_SUCH_DEVICE : substrate::SendPnp(node->pdo, minor);
}

NTSTATUS SendPowerRequest(const std::string& hardware_id, ULONG serial_number, UCHAR minor) {
  std::lock_guard lock(Pnp().mutex);
  DeviceNode* node = substrate::FindNode(hardware_id, serial_number);
  return node == nullptr ? STATUS_NO_SUCH_DEVICE : substrate::SendPower(node->pdo, minor);
}

std::vector<std::string> DeviceNodes() {
  substrate::StartMachine();
  std::lock_guard lock(Pnp().mutex);
  std::vector<std::string> paths;
  for (const auto& node : Pnp().nodes) {
    // Each entry is hardware id, backslash and instance name, in the order nodes were added.
    paths.push_back(node->hardware_id + "\\" + node->instance_name);
  }
  return paths;
}

void WaitForIdle() { substrate::WaitForIdleWork(); }

}  // namespace substrate_testing
