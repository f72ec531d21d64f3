#include "secure_storage/secure_storage_plugin_c_api.h"

#include "secure_storage/secure_storage_plugin.h"

void SecureStoragePluginRegisterWithRegistrar(QuorvelRegistrarRef registrar) {
  using namespace quorvel_secure_storage;
  SecureStoragePlugin::registerWith(quorvel::engine::PluginRegistrar::forHandle(registrar),
                                    userStore());
}
