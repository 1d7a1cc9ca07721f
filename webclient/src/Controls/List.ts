/// <reference path="Control.ts" />
namespace Marrowlume {
    export class List extends Control {
        constructor() {
            super(document.createElement("ul"));
        }

        appendChild(child: Control): void {
            this.element.appendChild(child.getElement());
        }

        removeChildAtPosition(position: number): void {
            const child = this.element.children[position];
            if (child !== undefined) {
                this.element.removeChild(child);
            }
        }
    }
}
