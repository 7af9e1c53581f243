#pragma once

class QWidget;

// Tells the user that groups.json could not be written, so the change just
// made to a group or cascade is not kept.
void ShowGroupStoreError(QWidget* parent);
