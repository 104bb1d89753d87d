// The export list that EXPORT reports: one exportnode per record of the
// export table.
#pragma once

#include "mount/mount_types.hpp"

// One exportnode per record in list order, directories as a client mounts
// them ("/c", "/d/USERS"), with no groups; null when the table is empty.
// Built whole or not at all: when memory runs out the part built is released
// and the result is null. The list is local blocks throughout, released by
// the free direction of xdr_exports.
exportnode* build_export_list();
