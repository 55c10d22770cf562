// The callbook questions the menu dialogue asks.
#pragma once

#include "callbook/browse.h"
#include "callbook/call_lookup.h"
#include "callbook/listing.h"
#include "callbook/name_lookup.h"
#include "callbook/page.h"
