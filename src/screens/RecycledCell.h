#pragma once
// The screens' list rows: a cell from the table's pool for `identifier`, emptied of what its last row
// put in its content view (removed from the last to the first), or else a new cell of the default
// style; either way without a selection highlight. Main thread only.

#include <memory>
#include <string>

#include "platform/ui/table_view.h"

std::shared_ptr<ui::TableViewCell> recycledCell(ui::TableView& table, const std::string& identifier);
