/// <reference path="Control.ts" />
namespace Marrowlume {
    export class Table extends Control {
        constructor() {
            super(document.createElement("table"));
        }

        appendChild(child: TableRow): void {
            this.element.appendChild(child.getElement());
        }
    }

    export class TableRow extends Control {
        constructor() {
            super(document.createElement("tr"));
        }

        appendChild(child: TableCell): void {
            this.element.appendChild(child.getElement());
        }
    }

    export class TableCell extends Control {
        constructor() {
            super(document.createElement("td"));
        }

        appendChild(child: Control): void {
            this.element.appendChild(child.getElement());
        }
    }
}
