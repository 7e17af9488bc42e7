#pragma once
// What a drop or a paste offers, read for the program's one link reader (app/control/LinkDrop):
// the site grid and the floating drop window both bring their data through here. User-interface
// thread only (QMimeData).

#include "app/control/LinkDrop.h"

class QMimeData;

// The formats a link drop may offer: a "text/x-moz-url" link with its title; else the URL list
// ("text/uri-list"): when its first entry is a local file, the local files in order (the reader
// looks at the first only), otherwise its first URL as a link without title; else a plain text
// whose first line starts with http:// or https:// (any case) as a link without title.
DropData dropDataOfMime(const QMimeData* mime);

// True when the data offers one of those formats (whether it holds a usable link is up to the
// reader).
bool mimeOffersLink(const QMimeData* mime);
