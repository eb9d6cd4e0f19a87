#pragma once
// What a drop does: the source view of the drag against the view it lands on. Within
// one side a drop moves, across the sides it copies; a folder never lands in a file
// list. The table decides only the kind of work; the drag-over rules decide whether
// the folder under the pointer may take it.
#include <QString>

enum class DragView {
    None,
    ListView1, // local file list
    TView1,    // local folder tree
    ListView2, // server file list
    TView2,    // server folder tree
    Desktop,   // local files and folders dropped from another program
};

enum class DropAction {
    Nothing,          // the drop is taken and nothing happens
    Refused,          // the view does not take the drop
    MoveLocalFiles,   // the shell moves the files, a name taken gets a new one
    MoveLocalFolder,  // the shell moves the folder, a name taken gets a new one
    UploadFiles,      // the upload command
    UploadFolder,     // the folder upload command
    DownloadFiles,    // the download command
    DownloadFolder,   // the folder download command
    MoveServerFiles,  // server renames, asking before a file is replaced
    MoveServerFolder, // the tree re-created, the files renamed, the old tree removed
    UploadDropped,    // from the desktop: files by the upload, folders by the folder upload
};

DropAction DropActionFor(DragView source, DragView target);

// The control name a clipboard row 1 holds ("ListView1", ...); empty for None and
// Desktop, which never stand in the clipboard.
QString ViewName(DragView view);
// The view a row 1 names; None for anything else.
DragView ViewNamed(const QString& name);
bool LocalView(DragView view);
