#include "Platform/MediaPlayer/AudioOutputDevices.hpp"

#include <gst/gst.h>

#include "Platform/MediaPlayer/GStreamerStartup.hpp"

namespace platform {

namespace {

// "<factory> <property>=<value>" for the element a device makes.
std::string describeSink(GstDevice* device) {
  GstElement* element = gst_device_create_element(device, nullptr);
  if (element == nullptr) return {};
  std::string description;
  if (GstElementFactory* factory = gst_element_get_factory(element)) {
    description = GST_OBJECT_NAME(factory);
    GObjectClass* klass = G_OBJECT_GET_CLASS(element);
    if (GParamSpec* spec = g_object_class_find_property(klass, "device");
        spec != nullptr && G_PARAM_SPEC_VALUE_TYPE(spec) == G_TYPE_STRING) {
      gchar* value = nullptr;
      g_object_get(element, "device", &value, nullptr);
      if (value != nullptr && *value != '\0') description = describeOutput(description, value);
      g_free(value);
    }
  }
  gst_object_unref(element);
  return description;
}

// PulseAudio's devices say which one is the server's default.
bool isDefaultDevice(GstDevice* device) {
  GstStructure* properties = gst_device_get_properties(device);
  gboolean isDefault = FALSE;
  if (properties != nullptr) {
    gst_structure_get_boolean(properties, "is-default", &isDefault);
    gst_structure_free(properties);
  }
  return isDefault != FALSE;
}

}  // namespace

// The value is quoted for gst_parse_bin_from_description.
std::string describeOutput(const std::string& factory, const std::string& device) {
  std::string quoted;
  for (const char c : device) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return factory + " device=\"" + quoted + "\"";
}

std::vector<AudioOutputDevice> audioOutputDevices() {
  initializeGStreamer();
  std::vector<AudioOutputDevice> out;
  GstDeviceMonitor* monitor = gst_device_monitor_new();
  gst_device_monitor_add_filter(monitor, "Audio/Sink", nullptr);
  if (!gst_device_monitor_start(monitor)) {
    gst_object_unref(monitor);
    return out;
  }
  GList* devices = gst_device_monitor_get_devices(monitor);
  for (GList* item = devices; item != nullptr; item = item->next) {
    auto* device = GST_DEVICE(item->data);
    gchar* name = gst_device_get_display_name(device);
    std::string sink = describeSink(device);
    if (name != nullptr && !sink.empty()) out.push_back({name, std::move(sink), isDefaultDevice(device)});
    g_free(name);
  }
  g_list_free_full(devices, gst_object_unref);
  gst_device_monitor_stop(monitor);
  gst_object_unref(monitor);
  return out;
}

}  // namespace platform
