/*
 * Prints the failure messages of ArrayStack on standard output; each function returns normally, so
 * the stack then carries on with its fallback.
 */
#include "array_stack.h"

#include <iostream>

namespace array_stack_report {

void PopFailed() {
    std::cout << "Error ! ArrayStack<T>::Pop()" << std::endl << "\tNo data to pop out" << std::endl;
}

void PushFailed() {
    std::cout << "Error ! ArrayStack<T>::Push()" << std::endl
              << "\tCannot push any more data" << std::endl;
}

void AllocationFailed() {
    std::cout << "Error ! ArrayStack::ArrayStack( int n )" << std::endl
              << "\tCannot allocate memory" << std::endl;
}

}  // namespace array_stack_report
