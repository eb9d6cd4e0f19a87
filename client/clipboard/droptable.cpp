/*
 * Maps a drag to the work its drop calls for, and converts the views to and from their clipboard
 * names. The outer switch picks the source and the inner one the target; a pair not listed falls
 * to Refused. All functions depend on their arguments alone, so they may be called at each pointer
 * move.
 */
#include "client/clipboard/droptable.h"

DropAction DropActionFor(DragView source, DragView target)
{
    using A = DropAction;
    using V = DragView;
    switch (source) {
    case V::ListView1:
        switch (target) {
        case V::ListView1:
            // Unlike Refused, this counts as a drop taken, though no work follows.
            return A::Nothing;
        case V::TView1:
            return A::MoveLocalFiles;
        case V::ListView2:
        case V::TView2:
            return A::UploadFiles;
        default:
            return A::Refused;
        }
    case V::TView1:
        switch (target) {
        case V::TView1:
            return A::MoveLocalFolder;
        case V::TView2:
            return A::UploadFolder;
        // Reached by a folder dragged onto either file list.
        default:
            return A::Refused;
        }
    case V::ListView2:
        switch (target) {
        case V::ListView1:
        case V::TView1:
            return A::DownloadFiles;
        case V::ListView2:
            return A::Nothing;
        case V::TView2:
            return A::MoveServerFiles;
        default:
            return A::Refused;
        }
    case V::TView2:
        switch (target) {
        case V::TView1:
            return A::DownloadFolder;
        case V::TView2:
            return A::MoveServerFolder;
        default:
            return A::Refused;
        }
    case V::Desktop:
        // The desktop's file manager moves local files itself; what it hands to the
        // server side goes up as a drag from the local side would.
        switch (target) {
        case V::ListView2:
        case V::TView2:
            return A::UploadDropped;
        default:
            return A::Refused;
        }
    case V::None:
        break;
    }
    // Reached for None, which breaks out of the switch; every other source has returned by then.
    return A::Refused;
}

QString ViewName(DragView view)
{
    switch (view) {
    case DragView::ListView1:
        return QStringLiteral("ListView1");
    case DragView::TView1:
        return QStringLiteral("TView1");
    case DragView::ListView2:
        return QStringLiteral("ListView2");
    case DragView::TView2:
        return QStringLiteral("TView2");
    default:
        return {};
    }
}

DragView ViewNamed(const QString& name)
{
    // Searches through ViewName, so each name is spelled in one place. The match is exact and
    // case-sensitive, and Desktop is left out because it has no name to find.
    for (DragView v :
         {DragView::ListView1, DragView::TView1, DragView::ListView2, DragView::TView2})
        if (ViewName(v) == name)
            return v;
    return DragView::None;
}

bool LocalView(DragView view)
{
    return view == DragView::ListView1 || view == DragView::TView1;
}
