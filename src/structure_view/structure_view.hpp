// The structure view: the selected table's columns, keys and indexes, painted
// each frame from one TableInfo of the catalog. It keeps no state of its own,
// so this module holds only functions over what it is given.
#pragma once
