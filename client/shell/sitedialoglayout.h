#pragma once
// The site dialogs' designed places assume the font they were drawn in; with the
// desktop's font a caption can run into what follows it. This moves the captions, and
// shortens the boxes beside them, just enough that no text touches another.
class SiteDialog;

void KeepTextsApart(SiteDialog& dialog);
