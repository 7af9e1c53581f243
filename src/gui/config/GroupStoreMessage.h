#pragma once

#include <string>

class QString;
class QWidget;

// Tells the user that groups.json could not be written, so the change just
// made to a group or cascade is not kept.
void ShowGroupStoreError(QWidget* parent);
// Tells the user why the store's rules refused a new or renamed group or
// cascade; `what` starts the sentence ("The group was not created").
void ShowGroupRefusal(QWidget* parent, const QString& what, const std::string& refusal);
