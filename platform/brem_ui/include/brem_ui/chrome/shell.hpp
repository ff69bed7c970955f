// brem_ui::chrome::shell::panel_ground and panel_border live with the other paint helpers.
#pragma once

#include "brem_ui/paint.hpp"
