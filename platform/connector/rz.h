#pragma once
// The whole repository connector: include this one header.

#include "platform/connector/rzacl.h"
#include "platform/connector/rzbase.h"
#include "platform/connector/rzdatastore.h"
#include "platform/connector/rzddo.h"
