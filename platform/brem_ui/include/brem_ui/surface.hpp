// brem_ui::surface::card, edge_on and edge_outline live with the other paint helpers.
#pragma once

#include "brem_ui/paint.hpp"
