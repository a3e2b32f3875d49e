// The four entries of the object's connection ends: selectors 4 and 5 for the subject "Move",
// 6 and 7 for the dummy observer.
#pragma once

void SubjectControlEntry(const void* message);
void SubjectReadyEntry(const void* message);
void ObserverConnectEntry(const void* message);
void ObserverNotifyEntry(const void* message);
