// The host's file-chooser plug-in: the common file dialog behind the channel
// "zz.quorvel/file_chooser".
#include "file_chooser/file_chooser_plugin_c_api.h"

#include "file_chooser/file_chooser_plugin.h"

void FileChooserPluginRegisterWithRegistrar(QuorvelRegistrarRef registrar) {
  quorvel_file_chooser::FileChooserPlugin::registerWith(quorvel::engine::PluginRegistrar::forHandle(registrar),
                                                        quorvel_file_chooser::commonFileDialog());
}
