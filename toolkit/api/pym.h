#pragma once
// The XML toolkit's public classes.

#include "toolkit/api/pymbase.h"
#include "toolkit/api/pymdatabase.h"
#include "toolkit/api/pymexception.h"
#include "toolkit/api/pymexporter.h"
#include "toolkit/importer/pymimporter.h"
#include "toolkit/api/pymoptions.h"
#include "toolkit/api/pymsession.h"
#include "toolkit/api/pymstream.h"
#include "toolkit/api/pymstring.h"
