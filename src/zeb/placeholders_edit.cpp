// Placeholders of the save, zoom, record and voice processing commands until
// each is written; every function here is removed from this file when its
// real version lands.
#include "zeb.h"

namespace zeb {

void save_command() {}               // placeholder
void zoom_command() {}               // placeholder
void unzoom_command() {}             // placeholder
void set_sampling_rate_command() {}  // placeholder
void record_voice_command() {}       // placeholder
void raise_volume_command() {}       // placeholder
void lower_volume_command() {}       // placeholder
void reverse_voice_command() {}      // placeholder

}  // namespace zeb
